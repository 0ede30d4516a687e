// A comparison rendered: relative speeds, the text table, the Markdown and
// the JSON, hostile fields escaped and cut in every output, plain numbers.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "kovel/render/columns.h"
#include "kovel/render/render.h"
#include "kovel/report/comparison.h"
#include "kovel/report/model.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"
#include "reportsamples.h"

namespace {

using nlohmann::json;

// The bars that separate the cells of a Markdown table's line: those not
// escaped with a backslash.
int cell_bars(const std::string& line) {
  int bars = 0;
  for (std::size_t i = 0; i < line.size(); i++) bars += line[i] == '|' && (i == 0 || line[i - 1] != '\\');
  return bars;
}

class Renderers : public testing::Test {
 protected:
  void SetUp() override {
    reports = {{"a.json", sample_report("node-a", {20000, 19800, 20100, 20000, 19800, 20100})},
               {"b.json", sample_report("fast|<node> & \"co\"\x1b[2J", {10000, 10000, 10100, 10000, 10000, 10100})},
               {"c.json", sample_report("slow", steady(40000))}};
    rows = compare_rows(reports, 0);
  }
  std::vector<std::pair<std::string, Report>> reports;
  std::vector<CompareRow> rows;
};

TEST_F(Renderers, RelativeSpeedsFromTheBaseline) {
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_DOUBLE_EQ(rows[0].relative, 1.0);
  EXPECT_DOUBLE_EQ(rows[1].relative, 2.0);
  EXPECT_DOUBLE_EQ(rows[2].relative, 0.5);
  EXPECT_TRUE(rows[0].baseline);
  const std::vector<CompareRow> other = compare_rows(reports, 2);
  EXPECT_DOUBLE_EQ(other[0].relative, 2.0);
  EXPECT_DOUBLE_EQ(other[1].relative, 4.0);
  EXPECT_TRUE(other[2].baseline);
  EXPECT_FALSE(other[0].baseline);
}

TEST_F(Renderers, TextAndMarkdown) {
  const std::string text = render_text(Comparison{rows, {}, false});
  EXPECT_NE(text.find("node-a"), std::string::npos) << text;
  EXPECT_NE(text.find("1.00x              baseline"), std::string::npos) << text;
  EXPECT_NE(text.find("2.00x"), std::string::npos) << text;
  EXPECT_NE(text.find("0.50x"), std::string::npos) << text;
  EXPECT_NE(text.find("fast|<node> & \"co..."), std::string::npos) << "cut to 20 columns: " << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no control byte reaches the terminal";
  // The slow machine, an outlier of its model, is granted no more than the
  // model's median gives: 390.60 s, not its own 781.20 s.
  EXPECT_NE(text.find("390.60 s"), std::string::npos) << text;
  EXPECT_EQ(text.find("781.20 s"), std::string::npos) << text;

  const std::string md = render_markdown(Comparison{rows, {}, false});
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = md.find('\n', at)) != std::string::npos && nl > at; at = nl + 1)
    lines.push_back(md.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 5u) << md;
  // Under the table, how the two rows were judged together.
  EXPECT_NE(md.find("\n\n**Note:** the words weigh the 2 rows judged together"), std::string::npos) << md;
  // Cells are separated by unescaped bars, as many on every line as in
  // the heading.
  for (const std::string& line : lines) EXPECT_EQ(cell_bars(line), cell_bars(lines[0])) << line;
  EXPECT_NE(lines[0].find("120 nurses (s)"), std::string::npos);
  EXPECT_NE(lines[3].find("fast\\|&lt;node&gt; &amp; \"co\"\\x1b\\[2J"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("| 50.40 | 88.20 | 126.00 | 163.80 | 239.40 | 315.00 | 390.60 |"),
            std::string::npos)
      << lines[4];
}

TEST_F(Renderers, Json) {
  const json all = json::parse(render_json(Comparison{rows, {}, false}));
  const json& j = all["reports"];
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[1]["label"], reports[1].second.label);
  EXPECT_EQ(j[1]["file"], "b.json");
  EXPECT_DOUBLE_EQ(j[1]["relative_speed"].get<double>(), 2.0);
  EXPECT_EQ(j[0]["baseline"], true);
  EXPECT_EQ(j[2]["median"], 40000);
  EXPECT_EQ(j[2]["limits"].size(), 7u);
  EXPECT_EQ(j[0]["warnings"], json::array());

  // A file name that is not UTF-8 is escaped, not mangled.
  std::vector<CompareRow> named = rows;
  named[1].file = "b\xff.json";
  EXPECT_EQ(json::parse(render_json(Comparison{named, {}, false}))["reports"][1]["file"], "b\\xff.json");
}

// The terminal's CPU column keeps models apart: the words every model
// repeats go first, then the maker's name, then the start of the rest.
TEST(Comparison, CpuNamesShortenedKeepModelsApart) {
  const struct {
    const char* model;
    std::size_t width;
    const char* shown;
  } cases[] = {
      {"Apple M2", 20, "Apple M2"},
      {"Intel(R) Core(TM) i7-12700H", 20, "Intel Core i7-12700H"},
      {"Intel(R) Core(TM) i5-1135G7 @ 2.40GHz", 20, "Intel Core i5-1135G7"},
      {"Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz", 20, "Intel Xeon Gold 6338"},
      {"AMD EPYC 7763 64-Core Processor", 20, "AMD EPYC 7763"},
      {"AMD Ryzen 7 5800X 8-Core Processor", 20, "AMD Ryzen 7 5800X"},
      {"Intel(R) Core(TM) i7-12700H", 12, "...i7-12700H"},
      {"Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz", 12, "...Gold 6338"},
  };
  for (const auto& c : cases) EXPECT_EQ(short_cpu_name(c.model, c.width), c.shown) << c.model;
}

// Hostile labels, CPU names and warning codes, in every output.
TEST(Comparison, HostileFieldsAreEscapedAndCutInEveryOutput) {
  const std::vector<CompareRow> rows = compare_rows(hostile_reports(), 0);

  // Text: a line of figures a row with its verdict under it, no control
  // byte, nothing that reorders or hides, columns aligned by display width,
  // every line bounded.
  const std::string text = render_text(Comparison{rows, {}, false});
  std::vector<std::string> lines, verdicts;
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    (text.compare(at, 2, "  ") == 0 ? verdicts : lines).push_back(text.substr(at, nl - at));
  // The heading, the rows and the decisions' note, which may wrap.
  const auto note = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.starts_with("note: by the default policy, "); });
  ASSERT_NE(note, lines.end()) << text;
  lines.erase(note, lines.end());
  ASSERT_EQ(lines.size(), rows.size() + 1) << text;
  ASSERT_GE(verdicts.size(), rows.size()) << text;
  for (const std::string& v : verdicts) EXPECT_LE(display_width(v), TEXT_WIDTH) << v;
  for (const char* bad : {"\x1b", "\r", "\xe2\x80\xae", "\xd8\x9c", "\xf3\xa0\x81\x81", "\xef\xbf\xbe"})
    EXPECT_EQ(text.find(bad), std::string::npos) << "raw bytes of " << printable(bad);
  const std::size_t runscolumn = lines[0].find("runs");
  ASSERT_NE(runscolumn, std::string::npos);
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 400u);
    // The runs column starts at the same display column on every line.
    std::size_t at = 0, column = 0;
    while (column < runscolumn && at < line.size()) {
      std::size_t len = 1;
      while (at + len < line.size() && (static_cast<unsigned char>(line[at + len]) & 0xc0) == 0x80) len++;
      column += display_width(line.substr(at, len));
      at += len;
    }
    EXPECT_EQ(column, runscolumn) << line;
    EXPECT_EQ(line.substr(at, 1), line == lines[0] ? "r" : "3") << line;
  }

  // Markdown: every row keeps the heading's columns, and nothing forms a
  // link, an image, an address or HTML.
  const std::string md = render_markdown(Comparison{rows, {}, false});
  const int heading_bars = cell_bars(md.substr(0, md.find('\n')));
  std::size_t rowcount = 0;
  for (std::size_t at = 0, nl; (nl = md.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = md.substr(at, nl - at);
    if (line.empty() || line.starts_with("**Note:** ")) continue;  // the note under the table
    EXPECT_EQ(cell_bars(line), heading_bars) << line;
    rowcount++;
  }
  EXPECT_EQ(rowcount, rows.size() + 2);
  for (const char* live : {"](", "<b>", "https://", "http://", "www.", "a@e"}) {
    // Present only with a backslash before it, which makes it text.
    for (std::size_t at = md.find(live); at != std::string::npos; at = md.find(live, at + 1))
      EXPECT_TRUE(at > 0 && md[at - 1] == '\\') << live << " at " << at;
  }

  // SVG: nothing that is not an XML character, and bounded (its
  // well-formedness is checked with an XML parser in kovel_svg_test).
  const std::string svg = render_svg(Comparison{rows, {}, false});
  for (const char* bad : {"\x1b", "\xef\xbf\xbe", "\xef\xbf\xbf"})
    EXPECT_EQ(svg.find(bad), std::string::npos) << printable(bad);
  EXPECT_LT(svg.size(), 20000u);
}

// Tiny speeds and long runs read as plain numbers.
TEST(Comparison, NumbersReadPlainly) {
  const std::vector<CompareRow> rows =
      compare_rows({{"a.json", sample_report("fast", steady(2))},
                   {"b.json", sample_report("slow", steady(2000000000))}},
                  0);
  EXPECT_NE(render_text(Comparison{rows, {}, false}).find("0.0000000010x"), std::string::npos) << render_text(Comparison{rows, {}, false});
  // Seconds with their thousands marked, as every figure of an output.
  EXPECT_NE(render_text(Comparison{rows, {}, false}).find("39,060,000.00 s"), std::string::npos)
      << render_text(Comparison{rows, {}, false});
  EXPECT_EQ(grouped_hundredths(999.995), "1,000.00");  // the rounding crosses a thousand
  EXPECT_EQ(grouped_hundredths(12.5), "12.50");
  // A figure too long for a line of digits is written whole all the same.
  const std::string huge = grouped_hundredths(3e61);
  EXPECT_EQ(huge.size(), 62u + 20 + 3) << huge;
  EXPECT_EQ(huge.substr(huge.size() - 3), ".00") << huge;
  const std::string svg = render_svg(Comparison{rows, {}, false});
  EXPECT_EQ(svg.find("e+"), std::string::npos);
  EXPECT_NE(svg.find(">2,000,000,000 ms<"), std::string::npos);
  const std::vector<CompareRow> short_ = compare_rows({{"a.json", sample_report("a", steady(3))}}, 0);
  const std::string ticks = render_svg(Comparison{short_, {}, false});
  for (const char* tick : {">0 ms<", ">1 ms<", ">2 ms<", ">3 ms<"})
    EXPECT_NE(ticks.find(tick), std::string::npos) << tick << " in " << ticks;
}

// A label a spreadsheet could take for a formula gets a leading apostrophe
// in the CSV, in any of the forms spreadsheets read as one; others do not.
TEST(Comparison, CsvDefusesEveryFormOfAFormula) {
  const struct {
    const char* label;
    bool defused;
  } cases[] = {
      {"=1+1", true},          {"+1", true},
      {"-1", true},            {"@SUM(A1)", true},
      {"\tx", false},          // a tab is escaped as \x09 before it reaches the field
      {"  =1+1", true},        {"\xc2\xa0@x", true},
      {"\xef\xbc\x9d" "1", true},  // fullwidth =
      {"\xef\xbc\x8b" "1", true},  // fullwidth +
      {"\xef\xbc\x8d" "1", true},  // fullwidth -
      {"\xef\xbc\xa0" "x", true},  // fullwidth @
      {"node-1", false},       {"a=b", false},
      {" -1", false},          // a number with a space before it is no formula
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<CompareRow> rows = compare_rows({{"a.json", sample_report(c.label, steady(20000))}}, 0);
    const std::string csv = render_csv(Comparison{rows, {}, false});
    const std::string row = csv.substr(csv.find("\r\n") + 2);
    const std::string label = row.substr(row.find(',') + 1, row.find(',', row.find(',') + 1) - row.find(',') - 1);
    EXPECT_EQ(label.starts_with("'"), c.defused) << label;
  }
}

// A field with a quote in it is quoted, its quotes doubled, though it holds
// no comma.
TEST(Comparison, CsvQuotesAQuoteAlone) {
  const std::vector<CompareRow> rows = compare_rows({{"a.json", sample_report("say \"hi\"", steady(20000))}}, 0);
  const std::string csv = render_csv(Comparison{rows, {}, false});
  EXPECT_NE(csv.find(",\"say \"\"hi\"\"\","), std::string::npos) << csv;
}

// Characters that reorder or hide text leave the JSON as \u escapes, which
// read back as the same text.
TEST(Comparison, JsonEscapesWhatCouldTrickADisplay) {
  const std::string label = "a\xe2\x80\xae" "b\xe2\x80\x8b" "c\xf3\xa0\x80\x81" "d \xc3\xa9";  // RLO, ZWSP, a tag, é
  const std::vector<CompareRow> rows = compare_rows({{"a.json", sample_report(label, steady(20000))}}, 0);
  const std::string out = render_json(Comparison{rows, {}, false});
  EXPECT_NE(out.find("a\\u202eb\\u200bc\\udb40\\udc01d \xc3\xa9"), std::string::npos) << out;
  EXPECT_EQ(nlohmann::json::parse(out)["reports"][0]["label"], label);
}

}  // namespace
