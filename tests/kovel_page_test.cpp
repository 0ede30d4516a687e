// kovel compare --html as a user runs it: one page whole in itself, with the
// comparison's JSON inside it exactly as --json prints it, the same bytes
// for the same reports, and written only where compare may write.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <set>
#include <string>

#include "kovelrun.h"
#include "testutil.h"

namespace {

using nlohmann::json;
using namespace kovelrun;

// The JSON inside the page's script element, as JSON reads it.
json embedded_json(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"comparison\">";
  const std::size_t start = page.find(open);
  const std::size_t end = page.find("</script>", start);
  if (start == std::string::npos || end == std::string::npos) return nullptr;
  return json::parse(page.substr(start + open.size(), end - start - open.size()));
}

// Labels, CPU names and file names written as markup and as script ends.
std::string hostile_report(const std::string& dir) {
  json r = json::parse(slurp(fixture("node-b.json")));
  r["label"] = "<b id=x>bold</b></script><script>alert(1)</script>";
  r["machine"]["cpu_model"] = "<img src=\"http://e.example/i.png\"> & \"CPU\" \xe2\x80\xae";
  r["warnings"] = json::array({{{"code", "made-up"}, {"message", "</script><!--"}}});
  const std::string path = dir + "/<i>markup & co.json";
  std::ofstream(path) << r.dump();
  return path;
}

TEST_F(TempDir, ThePageCarriesTheJsonOfCompareAndTheSameBytesTwice) {
  const std::string fixtures_all = fixture("*.json");
  const std::string hostile = "'" + hostile_report(dir) + "' " + fixture("node-a.json");
  for (const std::string& reports : {fixtures_all, hostile}) {
    SCOPED_TRACE(reports);
    const Outcome page = runshell(kovel + " compare --full-paths --html - " + reports);
    const Outcome again = runshell(kovel + " compare --full-paths --html - " + reports);
    const Outcome json_out = runshell(kovel + " compare --json " + reports);
    ASSERT_TRUE(page.out.starts_with("<!DOCTYPE html>")) << page.out.substr(0, 200);
    EXPECT_EQ(page.out, again.out) << "the same reports give the same bytes";
    EXPECT_EQ(page.status, json_out.status);
    EXPECT_EQ(embedded_json(page.out), json::parse(json_out.out));
    // By default the page names each file alone: nothing of the
    // organiser's folders is published.
    const Outcome alone = runshell(kovel + " compare --html - " + reports);
    const json published = embedded_json(alone.out), full = json::parse(json_out.out);
    ASSERT_EQ(published["reports"].size(), full["reports"].size());
    for (std::size_t i = 0; i < full["reports"].size(); i++) {
      const std::string path = full["reports"][i]["file"];
      EXPECT_EQ(published["reports"][i]["file"], path.substr(path.rfind('/') + 1));
    }
    for (const std::string& folder : {std::string(KOVEL_FIXTURES), dir})
      EXPECT_EQ(alone.out.find(folder), std::string::npos) << folder;
    if (reports == hostile) {
      EXPECT_EQ(embedded_json(page.out)["reports"].size(), 2u) << "both reports read";
    }
    // Nothing in the JSON can close its element or open a comment.
    const std::string inside = page.out.substr(page.out.find("id=\"comparison\">"));
    EXPECT_EQ(inside.find('<'), inside.find("</script>\n<script>")) << "a < inside the JSON";
  }
}

// What a validator checks first, and that nothing is fetched: one doctype,
// the language and the character set, ids used once, and no address in a
// src, an href or a url().
TEST_F(TempDir, ThePageIsWholeInItself) {
  // A refused report's reason quotes its text: markup there stays text too.
  const std::string refused = dir + "/refused.json";
  std::ofstream(refused) << "{\"format\":\"<img src=x onerror=alert(1)>\"}";
  const Outcome o = runshell(kovel + " compare --html - '" + hostile_report(dir) + "' " + refused + " " +
                             fixture("*.json"));
  const std::string& page = o.out;
  EXPECT_EQ(page.find("<!DOCTYPE html>"), 0u);
  EXPECT_EQ(page.find("<!DOCTYPE", 1), std::string::npos);
  EXPECT_TRUE(contains(page, "<html lang=\"en\">"));
  EXPECT_TRUE(contains(page, "<meta charset=\"utf-8\">"));
  std::set<std::string> ids;
  const std::regex id(" id=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), id); it != std::sregex_iterator(); ++it)
    EXPECT_TRUE(ids.insert((*it)[1]).second) << "id used twice: " << (*it)[1];
  EXPECT_EQ(ids, (std::set<std::string>{"comparison", "probes", "reading"}));
  const std::regex fetch("(src|href)\\s*=\\s*\"?\\s*(https?:|//)|url\\(\\s*['\"]?\\s*(https?:|//)",
                         std::regex::icase);
  EXPECT_FALSE(std::regex_search(page, fetch)) << "the page loads something";
  // The hostile label, CPU and code are text, not markup.
  EXPECT_FALSE(contains(page, "<b id=x>"));
  EXPECT_FALSE(contains(page, "<img src"));
  EXPECT_TRUE(contains(page, "format: &quot;&lt;img src=x onerror=alert(1)&gt;&quot; is not")) << "the reason, escaped";
  EXPECT_TRUE(contains(page, "&lt;b id=x&gt;bold&lt;/b&gt;&lt;/script&gt;"));
  std::size_t scripts = 0;
  for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) scripts++;
  EXPECT_EQ(scripts, 2u) << "two script elements, the JSON's and the sorting's";
}

// The page explains itself: what the speed, its interval and the words
// against the baseline mean, and every doubt the page shows, each in a
// line of its own for the organiser; warning codes, marks and an older
// format alike.
TEST_F(TempDir, ThePageSaysHowToReadIt) {
  const Outcome o = runshell(kovel + " compare --html - " + fixture("*.json"));
  const std::string& page = o.out;
  const std::size_t reading = page.find("<h2 id=\"reading\">How to read this page</h2>");
  ASSERT_NE(reading, std::string::npos) << page;
  const std::string section = page.substr(reading, page.find("</dl>", reading) - reading);
  for (const char* term : {"speed", "(low\u2013high)", "as fast", "not told apart", "too few runs", "faster, slower",
                           "the baseline's error"})
    EXPECT_TRUE(contains(section, std::string("<dt>") + term + "</dt>")) << term;
  EXPECT_TRUE(contains(section, "within 2 % of 1")) << section;
  // How the words were chosen, as the JSON has it too; its note explains,
  // in the page's plain colour, where the notes on single rows warn.
  EXPECT_TRUE(contains(page, "<p class=\"about\"><strong>Note:</strong> the words weigh the ")) << page;
  EXPECT_FALSE(contains(page, "<p class=\"note\"><strong>Note:</strong> the words weigh")) << page;
  const json j = embedded_json(page);
  EXPECT_EQ(j["words"]["rule"], "Benjamini-Hochberg");
  EXPECT_TRUE(contains(section, "of the " + std::to_string(j["words"]["rows_judged"].get<int>()) + " rows judged, " +
                                    std::to_string(j["words"]["rows_told_apart"].get<int>()) + " were told apart"))
      << section;
  std::set<std::string> shown;
  for (const json& r : j["reports"]) {
    for (const char* list : {"warnings", "newer_warnings"})
      for (const json& code : r[list]) shown.insert(code.get<std::string>());
    for (const auto& [field, words] : {std::pair{"outlier", "outlier for its CPU"}, std::pair{"edited", "edited"}})
      if (r[field] == true) shown.insert(words);
  }
  EXPECT_TRUE(shown.count("huge-pages-always") && shown.count("unstable-runs") && shown.count("edited") &&
              shown.count("outlier for its CPU") && shown.count("too-few-runs"))
      << "the fixtures show warnings, newer ones and marks";
  for (const std::string& doubt : shown)
    EXPECT_TRUE(contains(section, "<dt>" + doubt + "</dt>")) << doubt << " is shown but not explained";
  EXPECT_TRUE(contains(section, "<dt>format N</dt>")) << section;
}

// Each row names the kovel and the format that wrote it, its own, not
// today's, and when it was calibrated; a warning code this kovel does not know is explained as such,
// and one it knows by what it means.
TEST_F(TempDir, ThePageNamesEachWriterAndExplainsUnknownCodes) {
  const Outcome o = runshell(kovel + " compare --html - '" + hostile_report(dir) + "' " + fixture("laptop.json") +
                             " " + fixture("node-a.json"));
  const std::string& page = o.out;
  const auto row_of = [&](const std::string& label) {
    const std::size_t at = page.find("<td class=\"label\">" + label + "</td>");
    return at == std::string::npos ? std::string() : page.substr(at, page.find("</tr>", at) - at);
  };
  EXPECT_TRUE(contains(row_of("laptop | &lt;Ann&apos;s&gt;"),
                       "<td class=\"made\">kovel 1.0.0, format 1, 2026-12-14</td>"))
      << page;
  const json node_a = json::parse(slurp(fixture("node-a.json")));
  EXPECT_TRUE(contains(row_of("node-a"), "<td class=\"made\">kovel " +
                                             node_a["build"]["kovel_version"].get<std::string>() + ", format " +
                                             std::to_string(node_a["version"].get<int>()) + ", 2026-12-14</td>"))
      << page;
  const std::string reading = page.substr(page.find("<h2 id=\"reading\">"));
  EXPECT_TRUE(contains(reading, "<dt>made-up</dt><dd>A warning the report states and this kovel does not know: "
                                "ask its sender.</dd>"))
      << reading;
  EXPECT_TRUE(contains(reading, "<dt>unstable-runs</dt>")) << reading;
  EXPECT_FALSE(contains(reading, "<dt>unstable-runs</dt><dd>A warning the report states and this kovel does not know"))
      << reading;
}

// The page is written by the rules of the chart: whole, and only over a
// page kovel made, an empty file or a device; never over a report or a
// file kovel did not write. "-" writes it to standard output instead of
// the table, alone.
TEST_F(TempDir, ThePageReplacesOnlyItsOwnFiles) {
  const std::string a = dir + "/a.json", b = fixture("twin-1.json");
  std::ofstream(a) << slurp(fixture("node-a.json"));
  const std::string made = dir + "/made.html", empty = dir + "/empty.html", other = dir + "/notes.html";
  ASSERT_EQ(runshell(kovel + " compare --html " + made + " " + b).status, 0);
  std::ofstream(empty) << "";
  std::ofstream(other) << "<!DOCTYPE html><p>someone's notes</p>\n";
  const struct {
    std::string target;
    int status;
    std::string message;  // on a refusal
  } cases[] = {
      {dir + "/new.html", 0, ""},
      {made, 0, ""},
      {empty, 0, ""},
      {"/dev/null", 0, ""},
      {a, 2, "--html: " + a + " is one of the reports being compared (" + a + "); name a page file of its own"},
      {fixture("node-a.json"), 2, "holds a calibration report; name a page file of its own (compare --html page.html REPORT...)"},
      {other, 2, "--html: " + other + " exists and is not a page that kovel made; name another file, or remove it first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string before = slurp(c.target);
    const Outcome o = runshell(kovel + " compare --html " + c.target + " " + a + " " + b);
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.status == 0) {
      EXPECT_TRUE(contains(o.out, "node-a")) << "the table is still printed";
      if (c.target != "/dev/null") {
        EXPECT_TRUE(slurp(c.target).starts_with("<!DOCTYPE html>"));
      }
    } else {
      EXPECT_TRUE(contains(o.err, c.message)) << o.err;
      EXPECT_TRUE(contains(o.err, "(kovel compare --help shows the usage)")) << o.err;
      EXPECT_EQ(slurp(c.target), before) << "a refused target is left as it was";
      EXPECT_EQ(o.out, "");
    }
  }
  const Outcome out = runshell(kovel + " compare --html - " + b);
  EXPECT_TRUE(out.out.starts_with("<!DOCTYPE html>"));
  EXPECT_FALSE(contains(out.out, "runs  median ms")) << "no text table beside the page";
  const Outcome both = runshell(kovel + " compare --html - --json " + b);
  EXPECT_EQ(both.status, 2);
  EXPECT_TRUE(contains(both.err, "--html - writes the page to standard output")) << both.err;
}

// The probes' ranges for each report that has them, and what its spread
// follows where it is in doubt: twin-4's runs follow its memory; the
// stable reports' cause is not sought; the reports of format 1 are named as
// having none.
TEST_F(TempDir, ThePageGivesEachReportsProbes) {
  const Outcome o = runshell(kovel + " compare --html - " + fixture("*.json"));
  const std::size_t at = o.out.find("<h2 id=\"probes\">");
  ASSERT_NE(at, std::string::npos) << o.out;
  const std::string section = o.out.substr(at, o.out.find("<h2", at + 1) - at);
  EXPECT_TRUE(contains(section, "<th class=\"number\">memory ns</th><th class=\"number\">clock ns</th>"))
      << section;
  EXPECT_TRUE(contains(section, "<td class=\"label\">twin-4</td><td class=\"number\">180.0\u2013242.5</td>"
                                "<td class=\"number\">1.200\u20131.201</td><td class=\"number\">0\u20130</td>"
                                "<td class=\"number\">0\u20130</td>"
                                "<td>the memory (rank correlation 1.00 over 6 runs)</td>"))
      << section;
  EXPECT_TRUE(contains(section, "<td class=\"label\">node-a</td>")) << section;
  EXPECT_TRUE(contains(section, "<td>not sought: the runs agree</td>")) << section;
  EXPECT_TRUE(contains(section, "could not measure them): edited, laptop | &lt;Ann&apos;s&gt;.")) << section;
}

}  // namespace
