// What an organiser publishes shows every doubt: the marks of a comparison,
// its baseline, the chart's canvas, and names compared as they look.
#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "kovel/render/receipt.h"
#include "kovel/render/render.h"
#include "kovel/report/comparison.h"
#include "kovel/report/read.h"
#include "kovel/text/escape.h"
#include "kovel/text/fold.h"
#include "kovel/text/utf8.h"
#include "reportsamples.h"

namespace {

using nlohmann::json;

// A clean report, a warned one, an edited one (its sanitizer build stated
// no warning), an outlier of the same CPU, and one left out.
Comparison doubtful_comparison() {
  Report warned = sample_report("warned", steady(20000));
  warned.machine.transparent_hugepages = "always";
  warned.warnings = {{"huge-pages-always", "stated"}};
  Report edited = sample_report("edited", steady(20000));
  edited.build.sanitizers = true;
  Comparison c;
  c.rows = compare_rows({{"clean.json", sample_report("clean", steady(20000))},
                         {"warned.json", warned},
                         {"edited.json", edited},
                         {"far.json", sample_report("far", steady(30000))}},
                        0);
  c.rejected = {{"bad.json", "summary.median: 20000 does not match the runs (21000)"}};
  return c;
}

// Every text of a chart, in document order.
std::vector<std::string> chart_texts(const std::string& svg) {
  tinyxml2::XMLDocument doc;
  EXPECT_EQ(doc.Parse(svg.c_str(), svg.size()), tinyxml2::XML_SUCCESS);
  std::vector<std::string> out;
  std::vector<const tinyxml2::XMLElement*> todo{doc.RootElement()};
  while (!todo.empty()) {
    const tinyxml2::XMLElement* e = todo.back();
    todo.pop_back();
    if (std::string(e->Name()) == "text" && e->GetText() != nullptr) out.push_back(e->GetText());
    std::vector<const tinyxml2::XMLElement*> children;
    for (const auto* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
      children.push_back(c);
    todo.insert(todo.end(), children.rbegin(), children.rend());
  }
  return out;
}

bool has_text(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// Every doubt a comparison sets is shown in every output, one report for
// each: a warning, an edited report, each mark (an outlier of its CPU, no
// CPU model, a label two reports share, a label calibrate would refuse),
// and a report left out. What compare once said on standard error alone is
// a mark too.
TEST(Doubts, EveryOutputShowsEveryDoubt) {
  Report nameless = sample_report("nameless", steady(30000));
  nameless.machine.cpu_model.reset();
  Comparison c = doubtful_comparison();
  c.rows = compare_rows({{"clean.json", c.rows[0].report},
                         {"warned.json", c.rows[1].report},
                         {"edited.json", c.rows[2].report},
                         {"far.json", c.rows[3].report},
                         {"nameless.json", nameless},
                         {"a.json", sample_report("twin", steady(20000))},
                         {"b.json", sample_report("Twin", steady(20000))},
                         {"tab.json", sample_report("tab\there", steady(20000))}},
                        0);
  const struct {
    std::size_t row;
    std::vector<Doubt> doubts;
    std::string words;   // as the tables and the chart show them
    const char* field;   // the mark's field in the JSON and the CSV
  } cases[] = {
      {0, {}, "stable", nullptr},
      {1, {Doubt::warning("huge-pages-always")}, "huge-pages-always", nullptr},
      {2, {Doubt::warning("unoptimised-build", true), Doubt::marked(Mark::Edited)}, "unoptimised-build, edited",
       "edited"},
      {3, {Doubt::marked(Mark::Outlier)}, "outlier for its CPU", "outlier"},
      {4, {Doubt::marked(Mark::NoCpuModel)}, "no CPU model", "no_cpu_model"},
      {6, {Doubt::marked(Mark::Superseded, "calibrated again: a.json, started 2026-12-15T09:32:30Z")}, "superseded",
       "superseded"},
      {7, {Doubt::marked(Mark::LabelRefused, label_problem("tab\there", LABEL_MAX_BYTES)->message)},
       "label calibrate refuses", "label_refused"},
  };
  const std::string text = render_text(c), md = render_markdown(c), csv = render_csv(c);
  const std::vector<std::string> svg = chart_texts(render_svg(c));
  const json j = json::parse(render_json(c));
  for (const auto& d : cases) {
    SCOPED_TRACE(d.words);
    EXPECT_EQ(c.rows[d.row].doubts, d.doubts);
    EXPECT_NE(text.find(d.words), std::string::npos) << text;
    EXPECT_NE(md.find("| " + d.words + " |"), std::string::npos) << md;
    EXPECT_TRUE(has_text(svg, d.words));
    if (!d.field) continue;
    EXPECT_EQ(j["reports"][d.row][d.field], true);
    EXPECT_EQ(j["reports"][0][d.field], false);
    EXPECT_NE(csv.find(std::string(",") + d.field + ","), std::string::npos) << csv;
  }
  EXPECT_EQ(j["reports"][1]["warnings"], json::array({"huge-pages-always"}));
  EXPECT_EQ(j["reports"][2]["unstated_warnings"], json::array({"unoptimised-build"}));

  // The report left out, with the reason.
  EXPECT_NE(text.find("left out: bad.json: summary.median: 20000 does not match"), std::string::npos) << text;
  EXPECT_NE(md.find("- bad.json: summary.median\\: 20000"), std::string::npos) << md;
  EXPECT_TRUE(has_text(svg, "Left out: bad.json: summary.median"));
  ASSERT_EQ(j["rejected"].size(), 1u);
  EXPECT_EQ(j["rejected"][0]["file"], "bad.json");
  EXPECT_EQ(j["rejected"][0]["reason"], "summary.median: 20000 does not match the runs (21000)");
  for (const char* part : {"120 nurses: 390.60 s", "AMD EPYC 7763 64-Core Processor"})
    EXPECT_TRUE(has_text(svg, part)) << part;

  // A report without a CPU model is no clean baseline.
  EXPECT_EQ(find_baseline({c.rows[4], c.rows[0]}, std::nullopt).index, 1u);
}

// The comparison of EveryOutputShowsEveryDoubt, in which each decision is
// some report's, decided by `policy`.
Comparison every_decision(const Policy& policy = {}) {
  Report nameless = sample_report("nameless", steady(30000));
  nameless.machine.cpu_model.reset();
  Comparison c = doubtful_comparison();
  c.rows = compare_rows({{"clean.json", c.rows[0].report},
                         {"warned.json", c.rows[1].report},
                         {"edited.json", c.rows[2].report},
                         {"far.json", c.rows[3].report},
                         {"nameless.json", nameless},
                         {"a.json", sample_report("twin", steady(20000))},
                         {"b.json", sample_report("Twin", steady(20000))}},
                        0, DEFAULT_MARGIN, policy);
  c.policy = policy;
  return c;
}

// Each decision's words, from its row, reach every output that names it:
// the tables, the chart, the JSON and the CSV, the page (its cell sorted by
// the row's rank, marked where it needs action, and what it means), and the
// receipt of each decision that gets one, with its next step. The counts of
// reports that need action follow the rows.
TEST(Decisions, EachReachesEveryOutput) {
  const Comparison c = every_decision();
  const std::string text = render_text(c), md = render_markdown(c), csv = render_csv(c), page = render_html(c);
  const std::vector<std::string> svg = chart_texts(render_svg(c));
  const json j = json::parse(render_json(c));
  std::size_t acting = 0;
  for (const DecisionRow& d : DECISIONS) {
    SCOPED_TRACE(d.words);
    if (d.decision == Decision::LeftOut) {  // not a row: listed apart, with a receipt of its own
      ASSERT_EQ(c.rejected.size(), 1u);
      EXPECT_EQ(left_out_receipt(c, c.rejected[0]).decision, Decision::LeftOut);
      EXPECT_NE(left_out_text(c, c.rejected[0]).find("Decision: left out, by the default policy."), std::string::npos);
      EXPECT_NE(page.find(std::string(d.words) + " (" + d.meaning + ")"), std::string::npos);
      continue;
    }
    const auto row = std::find_if(c.rows.begin(), c.rows.end(),
                                  [&](const CompareRow& r) { return r.decided.decision == d.decision; });
    ASSERT_NE(row, c.rows.end());
    const std::size_t at = static_cast<std::size_t>(row - c.rows.begin());
    acting += d.needs_action ? std::count_if(c.rows.begin(), c.rows.end(), [&](const CompareRow& r) {
      return r.decided.decision == d.decision;
    }) : 0;
    EXPECT_NE(text.find("\n  " + std::string(d.words) + ": "), std::string::npos) << text;
    EXPECT_NE(md.find("| " + std::string(d.words) + " |"), std::string::npos);
    EXPECT_TRUE(has_text(svg, std::string(d.words) + ": "));
    EXPECT_EQ(j["reports"][at]["decision"], d.words);
    EXPECT_EQ(j["reports"][at]["granted_limits"].is_null(), d.grants == Grants::Nothing);
    EXPECT_NE(csv.find("," + std::string(d.words) + ","), std::string::npos);
    EXPECT_NE(page.find("<td class=\"decision\" data-sort=\"" + std::to_string(d.rank) + "\">" + d.words + "</td>"),
              std::string::npos);
    EXPECT_NE(page.find(std::string(d.words) + " (" + d.meaning + ")"), std::string::npos);
    if (!d.gets_receipt) continue;
    const Receipt receipt = make_receipt(c, *row);
    EXPECT_EQ(receipt.decision, d.decision);
    EXPECT_NE(receipt.next.find(d.next), std::string::npos) << receipt.next;
    EXPECT_NE(receipt_text(c, *row).find("Decision: " + std::string(d.words) + ", by the default policy."),
              std::string::npos);
  }
  EXPECT_EQ(j["reports_needing_action"], acting);
  EXPECT_EQ(needing_action(c.rows), acting);
  std::size_t marked = 0;
  for (std::size_t at = page.find("data-action=\"\""); at != std::string::npos; at = page.find("data-action=\"\"", at + 1))
    marked++;
  EXPECT_EQ(marked, acting);
}

// Each figure's words, from its row, reach what names the figure a policy
// chose: the page's account of the limits (with what it may give against a
// report's median), the JSON, and the receipt of a report granted it.
TEST(Decisions, EachFigureIsNamedAsChosen) {
  for (const FigureRow& f : FIGURES) {
    SCOPED_TRACE(f.words);
    Policy policy;
    policy.accepted = policy.doubtful = f.granted;
    const Comparison c = every_decision(policy);
    const std::string page = render_html(c);
    EXPECT_NE(page.find(std::string("from ") + f.meaning + " where it is accepted"), std::string::npos);
    EXPECT_NE(page.find(std::string("from the ") + f.words + " figure where it is accepted with doubts (" + f.meaning),
              std::string::npos);
    // A doubtful report is held to its own median, whatever the figure.
    EXPECT_NE(page.find("so that a doubt never earns more time"), std::string::npos);
    EXPECT_EQ(page.find("where it is accepted, which may be more than its own median gives") != std::string::npos,
              f.can_exceed_median);
    const json j = json::parse(render_json(c));
    EXPECT_EQ(j["policy"]["granted_doubtful"], f.words);
    const CompareRow& doubtful = c.rows[3];  // far.json, an outlier
    ASSERT_EQ(doubtful.decided.decision, Decision::AcceptedWithDoubts);
    EXPECT_EQ(j["reports"][3]["granted_from"], f.words);
    const std::string next = make_receipt(c, doubtful).next;
    EXPECT_NE(next.find(std::string("they come from the ") + f.words + " figure, never more than your median gives"),
              std::string::npos)
        << next;
  }
}

// Every code is shown, however many, and every mark: the text table and
// the chart wrap them onto further lines within their width; a Markdown
// label is cut at 64 columns.
TEST(Doubts, EveryCodeIsShownAndFits) {
  CompareRow row = doubtful_comparison().rows[2];
  row.doubts.clear();
  for (int i = 1; i <= 16; i++) add_doubt(row, Doubt::warning("a-rather-long-code-" + std::to_string(i)));
  add_doubt(row, Doubt::marked(Mark::Copy));
  add_doubt(row, Doubt::marked(Mark::Outlier));
  const Comparison c{{row}, {}, false};
  const std::string text = render_text(c), md = render_markdown(c);
  const std::vector<std::string> svg = chart_texts(render_svg(c));
  for (int i = 1; i <= 16; i++) {
    const std::string code = "a-rather-long-code-" + std::to_string(i) + ",";
    EXPECT_NE(text.find(code), std::string::npos) << code << " in\n" << text;
    EXPECT_NE(md.find(code), std::string::npos) << code;
    EXPECT_TRUE(has_text(svg, code)) << code;
  }
  for (const char* mark : {"outlier for its CPU", "edited", "copy"}) {
    EXPECT_NE(text.find(mark), std::string::npos) << mark;
    EXPECT_TRUE(has_text(svg, mark)) << mark;
  }
  EXPECT_EQ(text.find("more"), std::string::npos) << text;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) EXPECT_LE(display_width(line), 100u) << line;

  row.report.label = std::string(100, 'x');
  const std::string cut = render_markdown(Comparison{{row}, {}, false});
  EXPECT_NE(cut.find("| " + std::string(61, 'x') + "... |"), std::string::npos) << cut;
  EXPECT_EQ(cut.find(std::string(62, 'x')), std::string::npos) << cut;
}

TEST(Doubts, TheBaselineIsTheFirstReportWithoutADoubt) {
  Comparison c = doubtful_comparison();
  // Without a label: the first clean report, wherever it stands.
  std::vector<CompareRow> rows = {c.rows[1], c.rows[2], c.rows[0], c.rows[3]};
  Baseline b = find_baseline(rows, std::nullopt);
  EXPECT_EQ(b.found, Baseline::Found::One);
  EXPECT_EQ(b.index, 2u);
  EXPECT_FALSE(b.doubtful);
  // None clean: the first, and it is doubtful itself.
  rows = {c.rows[1], c.rows[2], c.rows[3]};
  b = find_baseline(rows, std::nullopt);
  EXPECT_EQ(b.index, 0u);
  EXPECT_TRUE(b.doubtful);
  c.baseline_doubtful = true;
  EXPECT_NE(render_text(c).find(DOUBTFUL_BASELINE), std::string::npos);
  EXPECT_EQ(json::parse(render_json(c))["baseline_doubtful"], true);
  // The same runs, imprecise and drifting, relabelled to format 2 with
  // their warnings taken out: what today's rules find weighs as much as what
  // the honest report states, so the relabelled one wins nothing by it.
  std::vector<RunRecord> wandering = quiet_runs({20000, 20400, 20800, 21200, 21600, 22000});
  const Report honest = make_report("honest", "2026-12-15T09:32:30Z", quiet_machine(), release_build(), wandering);
  json relabelled = json::parse(dump_json(report_json(honest)));
  written_as(relabelled, 2);
  relabelled["label"] = "relabelled";
  relabelled["warnings"] = json::array();
  const CheckedReport older = check_report(relabelled.dump());
  ASSERT_TRUE(older.report.has_value()) << older.error;
  const std::vector<CompareRow> both = compare_rows({{"honest.json", honest}, {"relabelled.json", *older.report}}, 0);
  EXPECT_EQ(doubt_codes(both[1], Doubt::Kind::Newer), (std::vector<std::string>{"imprecise", "drifting"}));
  EXPECT_EQ(find_baseline(both, std::nullopt).index, 0u);
  // A label is matched as it looks; one that two reports share, or none
  // has, finds no baseline.
  rows = c.rows;
  EXPECT_EQ(find_baseline(rows, "FAR ").index, 3u);
  EXPECT_EQ(find_baseline(rows, "nobody").found, Baseline::Found::None);
  rows[1].report.label = "c\xe2\x80\x8bl\xc2\xad" "ean";
  const Baseline two = find_baseline(rows, "clean");
  EXPECT_EQ(two.found, Baseline::Found::Several);
  EXPECT_EQ(two.files, (std::vector<std::string>{"clean.json", "warned.json"}));
  // The speeds follow the baseline chosen.
  set_baseline(rows, 3);
  EXPECT_DOUBLE_EQ(rows[0].relative, 1.5);
  EXPECT_TRUE(rows[3].baseline);
  EXPECT_FALSE(rows[0].baseline);
}

// Every text lies within the canvas, reckoned at a generous half an em a
// column, and the slowest run's whisker within the plot.
TEST(Doubts, TheChartFitsItsCanvas) {
  std::vector<ReportFile> reports;
  for (const std::string& h : hostile_fields()) reports.emplace_back("r.json", sample_report(h, {20000, 20100, 20200, 20000, 20100, 20200}));
  for (int i = 0; i < 4; i++)
    reports.emplace_back("twin.json", sample_report("a rather long label for a twin " + std::to_string(i),
                                                   {20000, 20000, i == 3 ? 26500 : 20000}));
  reports.emplace_back("whisker.json", sample_report("whisker", {10000, 10000, 40000}));
  Comparison c;
  c.rows = compare_rows(reports, 0);
  c.rejected = {{std::string(300, 'f') + ".json", "not JSON at byte 1: syntax error"}};
  const std::string svg = render_svg(c);
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(svg.c_str(), svg.size()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* root = doc.RootElement();
  const double width = root->DoubleAttribute("width"), height = root->DoubleAttribute("height");
  double last_tick = 0, whisker_end = 0;
  std::vector<const tinyxml2::XMLElement*> todo{root};
  while (!todo.empty()) {
    const tinyxml2::XMLElement* e = todo.back();
    todo.pop_back();
    for (const auto* ch = e->FirstChildElement(); ch != nullptr; ch = ch->NextSiblingElement()) todo.push_back(ch);
    const std::string name = e->Name();
    if (name == "line") last_tick = std::max(last_tick, e->DoubleAttribute("x1"));
    if (name == "path") {
      const std::string d = e->Attribute("d");
      whisker_end = std::max(whisker_end, std::stod(d.substr(d.find('H') + 1)));
    }
    if (name != "text" || e->GetText() == nullptr) continue;
    const double x = e->DoubleAttribute("x"), y = e->DoubleAttribute("y");
    const double size = e->DoubleAttribute("font-size", 13);
    const double pixels = static_cast<double>(display_width(e->GetText())) * size * 0.5;
    const char* anchor = e->Attribute("text-anchor");
    const double from = anchor == nullptr ? x : std::string(anchor) == "end" ? x - pixels : x - pixels / 2;
    SCOPED_TRACE(e->GetText());
    EXPECT_GE(from, 0);
    EXPECT_LE(from + pixels, width);
    EXPECT_GT(y, 0);
    EXPECT_LE(y, height);
  }
  EXPECT_GT(last_tick, 0);
  EXPECT_LE(whisker_end, last_tick + 0.05) << "the slowest run lies within the axis";
}

// Names that look alike are one name, both ways, and names that do not are
// two: case folded first (ß as ss, a letter and its capital alike), then
// each letter as its capital's look-alike, one step only, so that no chain
// of look-alikes ends in another letter (ß is not β nor b, Σ not o, Γ not y).
TEST(Doubts, LookAlikesAreOneNameAndOtherLettersTwo) {
  const struct {
    const char *a, *b;
    bool alike;
  } pairs[] = {
      {"Stra\xc3\x9f" "e", "Strasse", true},                      // Straße
      {"Stra\xc3\x9f" "e", "Strabe", false},
      {"node-\xce\xa3", "node-o", false},                        // Σ
      {"\xce\xa3\xce\x9f\xce\xa3", "OOO", false},                  // ΣΟΣ
      {"\xcf\x82", "o", false},                                  // ς
      {"\xe2\x88\x91", "o", false},                              // ∑
      {"\xe2\x88\x87", "o", false},                              // ∇
      {"\xe2\x97\x87", "o", false},                              // ◇
      {"\xc6\xa9", "o", false},                                  // Ʃ
      {"\xce\x93", "y", false},                                  // Greek Γ
      {"\xe2\x82\xbd", "f", false},                              // ₽
      {"\xce\xa3", "\xcf\x83", true},                            // Σ σ
      {"\xce\x91\xce\x98\xce\x97\xce\x9d\xce\x91", "\xce\xb1\xce\xb8\xce\xb7\xce\xbd\xce\xb1", true},  // ΑΘΗΝΑ αθηνα
      {"\xce\xa5", "\xcf\x85", true},                            // Υ υ
      {"\xce\x89", "\xce\xae", true},                            // Ή ή
      {"\xd3\x80", "\xd3\x8f", true},                            // Cyrillic Ӏ ӏ
      {"\xd5\x8f", "\xd5\xbf", true},                            // Armenian Տ տ
      {"\xc6\xa9", "\xca\x83", true},                            // Latin Ʃ ʃ
      {"\xce\x93", "\xd0\x93", true},                            // Greek Γ, Cyrillic Г
      {"Zo\xc3\xab-1", "Zo\xd1\x91-1", true},                    // Zoë-1, Zoё-1
      {"\xc3\xb6", "\xd3\xa7", true},                            // ö ӧ
      {"\xc3\xa4", "\xd3\x93", true},                            // ä ӓ
      {"\xc3\xaf", "\xd1\x97", true},                            // ï ї
      {"\xc3\xa9", "\xd0\xb5\xcc\x81", true},                     // é, е and U+0301
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(printable(std::string(p.a) + " " + p.b, Shown::Utf8));
    EXPECT_EQ(fold_text(p.a) == fold_text(p.b), p.alike);
    EXPECT_EQ(fold_text(p.b) == fold_text(p.a), p.alike);
    // And through compare, as one label, whose first calibration is the
    // one decided, or two.
    const std::vector<CompareRow> rows =
        compare_rows({{"a.json", sample_report(p.a, steady(20000))}, {"b.json", sample_report(p.b, steady(20000))}}, 0);
    EXPECT_EQ(has_mark(rows[1], Mark::Superseded), p.alike);
  }
}

TEST(Doubts, NamesAreComparedAsTheyLook) {
  const struct {
    std::string text, folded;
  } cases[] = {
      {"AMD EPYC 7763", "amd epyc 7763"},
      {"  AMD  EPYC\t7763 ", "amd epyc 7763"},
      {"AMD\xc2\xa0" "EPYC\xe2\x80\x83" "7763", "amd epyc 7763"},          // no-break and em spaces
      {"A\xe2\x80\x8bMD E\xc2\xadPYC 7\xe2\x81\xa0" "763\xef\xbb\xbf", "amd epyc 7763"},  // format characters
      {"\xd0\x90MD \xd0\x95PY\xd0\xa1 7763", "amd epyc 7763"},              // Cyrillic look-alikes
      {"\xce\x91MD", "amd"},                                                 // Greek Alpha
      {"bad\xff", "bad\xff"},                                                // bytes that are not UTF-8 stay
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},                    // and letters of their own
      // Invisible characters beyond Cf: a variation selector, the combining
      // grapheme joiner, the Hangul fillers; the braille blank is a space.
      {"AMD\xef\xb8\x8f EPYC\xcd\x8f 7763\xe3\x85\xa4\xe1\x85\x9f", "amd epyc 7763"},
      {"AMD\xe2\xa0\x80" "EPYC 7763", "amd epyc 7763"},
      // Accents composed and apart, and accented letters, as their base.
      {"Caf\xc3\xa9 M\xc3\xbcller", "cafe muller"},
      {"Cafe\xcc\x81 Mu\xcc\x88ller", "cafe muller"},
      // The non-breaking hyphen, other dashes and the minus sign.
      {"Core\xe2\x80\x91i7 Core\xe2\x80\x93i7 Core\xe2\x88\x92i7", "core-i7 core-i7 core-i7"},
      // Fullwidth and mathematical letters and digits, ligatures.
      {"\xef\xbc\xa1\xef\xbc\xad\xef\xbc\xa4 \xef\xbc\x97\xef\xbc\x97\xef\xbc\x96\xef\xbc\x93", "amd 7763"},
      {"\xf0\x9d\x90\x80\xf0\x9d\x90\x8c\xf0\x9d\x90\x83 \xf0\x9d\x9f\x95", "amd 7"},  // bold A M D, 7
      {"\xef\xac\x81rst \xef\xac\x82ow", "first flow"},
      // Armenian, Cherokee and IPA look-alikes.
      {"\xd5\x95\xd6\x85", "oo"},                                            // Armenian Oh
      {"\xe1\x8e\xaa\xe1\x8e\xb7\xe1\x8e\xa0", "amd"},                              // Cherokee GO LU A
      {"\xc9\x91md", "amd"},                                               // IPA alpha
      // Case beyond ASCII: Cyrillic and Greek in either case.
      {"\xd0\xa1\xd0\xb5\xd1\x80\xd0\xb2\xd0\xb5\xd1\x80-\xd0\x9a\xd0\xb8\xd0\xb5\xd0\xb2",  // Сервер-Киев
       fold_text("\xd0\xa1\xd0\x95\xd0\xa0\xd0\x92\xd0\x95\xd0\xa0-\xd0\x9a\xd0\x98\xd0\x95\xd0\x92")},  // СЕРВЕР-КИЕВ
      {"\xce\xa3\xce\x95\xce\xa1\xce\x92\xce\x95\xce\xa1", fold_text("\xcf\x83\xce\xb5\xcf\x81\xce\xb2\xce\xb5\xcf\x81")},  // ΣΕΡΒΕΡ, σερβερ
      // Accents beyond Latin-1: ǎ, Vietnamese ạ, Greek tonos; composed and
      // apart alike.
      {"\xc7\x8e \xe1\xba\xa1 \xce\xac", "a a a"},
      {"a\xcc\x8c a\xcc\xa3 \xce\xb1\xcc\x81", "a a a"},
      // A mark that makes another letter stays: й apart is й, not и; ё
      // looks like ë, and folds as it does.
      {"\xd0\xb9", fold_text("\xd0\xb8\xcc\x86")},
      {"\xd1\x91", "e"},
      // A lone mark, after a space, stays: it is on no letter.
      {"Caf\xc3\xa9 \xcc\x81x", "cafe \xcc\x81x"},
      // The Kelvin sign, Roman numeral one, Cyrillic ӏ ԛ ԝ, Greek ν ι κ (as
      // their capitals look: Ν is N), double-struck and script letters,
      // superscript and circled digits, Arabic-Indic digits, bold small a.
      {"\xe2\x84\xaa \xe2\x85\xa0 \xd3\x8f\xd4\x9b\xd4\x9d \xce\xbd\xce\xb9\xce\xba", "k i iqw nik"},
      {"\xf0\x9d\x94\xb8\xf0\x9d\x95\x84\xf0\x9d\x94\xbb \xe2\x84\xac", "amd b"},
      {"\xc2\xb2 \xe2\x91\xa2 \xd9\xa7\xd9\xa6", "2 3 76"},
      {"\xf0\x9d\x90\x9a", "a"},
      // A line separator or a next-line control inside a name is a space.
      {"AMD\xe2\x80\xa8" "EPYC\xc2\x85" "7763", "amd epyc 7763"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_text(c.text), c.folded) << printable(c.text);
  // ... and stays another letter: й is not и.
  EXPECT_NE(fold_text("\xd0\xb9"), fold_text("\xd0\xb8"));
  // ASCII keeps its own forms: 1, l and I are not folded into each other.
  EXPECT_EQ(fold_text("node-1 node-l node-I"), "node-1 node-l node-i");

  // Format characters show escaped; ordinary letters do not.
  const struct {
    const char* text;
    const char* shown;
  } shown[] = {
      {"a\xe2\x80\x8b" "b", "a\\xe2\\x80\\x8bb"},         // U+200B
      {"a\xe2\x81\xa0" "b", "a\\xe2\\x81\\xa0b"},         // U+2060
      {"a\xc2\xad" "b", "a\\xc2\\xadb"},                  // U+00AD
      {"a\xe2\x81\xa6" "b", "a\\xe2\\x81\\xa6b"},         // U+2066, a bidi isolate
      {"a\xe2\x81\xa9" "b", "a\\xe2\\x81\\xa9b"},         // U+2069
      {"a\xf3\xa0\x81\xbf" "b", "a\\xf3\\xa0\\x81\\xbfb"},  // U+E007F, the last tag
      {"a\xef\xb8\x8f" "b", "a\\xef\\xb8\\x8fb"},         // U+FE0F, a variation selector
      {"a\xcd\x8f" "b", "a\\xcd\\x8fb"},                  // U+034F, the grapheme joiner
      {"a\xe3\x85\xa4" "b", "a\\xe3\\x85\\xa4b"},         // U+3164, a Hangul filler
      {"a\xe2\xa0\x80" "b", "a\\xe2\\xa0\\x80b"},         // U+2800, the braille blank
      {"a\xc2\xa0" "b", "a\xc2\xa0" "b"},                 // a no-break space is seen
      {"M\xc3\xbcller", "M\xc3\xbcller"},
  };
  for (const auto& s : shown) EXPECT_EQ(printable(s.text, Shown::Utf8), s.shown);

  // A letter with a hundred thousand accents keeps a few of them.
  std::string smear = "a";
  for (int i = 0; i < 100000; i++) smear += "\xcc\x81";
  const std::string cut = cut_width(smear, 64);
  EXPECT_EQ(cut.size(), 1 + 2 * MARKS_KEPT + 3);
  EXPECT_TRUE(cut.ends_with("..."));
  EXPECT_EQ(cut_width("a\xcc\x81\xcc\x82", 64), "a\xcc\x81\xcc\x82");
}

}  // namespace
