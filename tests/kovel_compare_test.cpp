// kovel compare as a user runs it: the outputs, broken and hostile
// reports, the chart written whole and through links and devices, inputs
// never destroyed, recomputed verdicts, outliers and duplicates.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <tinyxml2.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <string>

#include "kovel/text/utf8.h"
#include "kovel/report/model.h"
#include "kovel/render/receipt.h"
#include "kovelrun.h"
#include "testutil.h"

namespace {

using nlohmann::json;
using namespace kovelrun;

TEST(Compare, TextWithRelativeSpeeds) {
  const Outcome o = runshell(kovel + " compare " + fixture("node-a.json") + " " + fixture("node-b.json") +
                             " " + fixture("laptop.json"));
  EXPECT_EQ(o.status, 3) << o.err;  // node-b and laptop are asked to calibrate again
  const auto got = figure_lines(o.out);
  ASSERT_EQ(got.size(), 4u) << o.out;
  EXPECT_TRUE(got[0].starts_with("label")) << got[0];
  EXPECT_TRUE(got[1].starts_with("node-a ")) << got[1];
  EXPECT_TRUE(contains(got[1], "1.00x              baseline")) << got[1];
  EXPECT_TRUE(contains(got[1], "410.13 s")) << got[1];  // 120 nurses at 21000 ms
  EXPECT_TRUE(got[2].ends_with(" none")) << "no limit is granted until it calibrates again: " << got[2];
  EXPECT_TRUE(contains(got[2], "2.00x (1.99\u20132.01)  faster")) << got[2];
  // Three runs give no word, and no interval.
  EXPECT_TRUE(contains(got[3], "0.50x              too few runs")) << got[3];
  // Each decision before the doubts; laptop.json is a report of format 1,
  // judged by today's rules too.
  EXPECT_EQ(verdict_lines(o.out),
            (std::vector<std::string>{"accepted: too few of its CPU model",
                                      "calibrate again: huge-pages-always, too few of its CPU model",
                                      "calibrate again: format 1: 6 checks not known, unstable-runs, too few of its "
                                      "CPU model;",
                                      "judged by today's rules: imprecise, too-few-runs"}));
  EXPECT_TRUE(contains(got[3], "Apple M2 \\x1b[31m")) << got[3];
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);

  const Outcome b = runshell(kovel + " compare --baseline node-b " + fixture("node-a.json") + " " +
                             fixture("node-b.json") + " " + fixture("laptop.json"));
  EXPECT_EQ(b.status, 3) << b.err;
  const auto rows = figure_lines(b.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(contains(rows[1], "0.50x")) << rows[1];
  EXPECT_TRUE(contains(rows[2], "1.00x              baseline")) << rows[2];
  EXPECT_TRUE(contains(rows[3], "0.25x")) << rows[3];

  // An unknown label is a usage error that lists the labels there are.
  const Outcome none = runshell(kovel + " compare --baseline nobody " + fixture("node-a.json") +
                                " " + fixture("laptop.json"));
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_TRUE(contains(none.err, "kovel: --baseline: no report has the label \"nobody\"; the labels "
                                 "are \"node-a\", \"laptop | <Ann's>\" (kovel compare --help shows the "
                                 "usage)\n"))
      << none.err;
}

// Of many reports, a mistyped --baseline names the few labels near it, not
// every label; one of a report left out says so, and why.
TEST_F(TempDir, ABaselineNotFoundIsSaidBriefly) {
  std::string files;
  const json twin = json::parse(slurp(fixture("twin-1.json")));
  for (int i = 1; i <= 20; i++) {
    json r = twin;
    r["label"] = "contestant-" + std::to_string(i);
    const std::string file = dir + "/c" + std::to_string(i) + ".json";
    std::ofstream(file) << r.dump();
    files += " " + file;
  }
  json broken = json::parse(slurp(fixture("node-a.json")));
  broken["summary"]["median"] = 21001;
  std::ofstream(dir + "/ref.json") << broken.dump();
  const struct {
    const char* label;
    int status;
    std::string said;
  } cases[] = {
      {"contestnat-7", 2,
       "kovel: --baseline: no report has the label \"contestnat-7\"; did you mean \"contestant-7\", "
       "\"contestant-1\" or \"contestant-2\"? (kovel compare --help shows the usage)\n"},
      {"zzz", 2,
       "kovel: --baseline: no report has the label \"zzz\", nor one near it, among 20 reports (kovel compare "
       "--help shows the usage)\n"},
      {"node-a", 1,
       "kovel: --baseline: the report with the label \"node-a\" (" + dir +
           "/ref.json) was left out: summary.median: 21001 does not match the runs (21000)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome o = runshell(kovel + " compare --baseline " + c.label + files + " " + dir + "/ref.json");
    EXPECT_EQ(o.status, c.status);
    EXPECT_TRUE(o.err.ends_with(c.said)) << o.err;
  }
}

TEST(Compare, MarkdownAndJson) {
  const std::string files = fixture("node-a.json") + " " + fixture("laptop.json");
  const Outcome md = runshell(kovel + " compare --markdown " + files);
  EXPECT_EQ(md.status, 3) << md.err;  // the laptop must calibrate again
  const auto got = lines(md.out);
  ASSERT_EQ(got.size(), 6u) << md.out;
  EXPECT_EQ(got[5], "**Note:** by the default policy, 1 of 2 reports needs action; baseline: the median of 1 accepted");
  EXPECT_TRUE(contains(got[0], "| 30 nurses (s) |")) << got[0];
  EXPECT_TRUE(got[2].starts_with("| node-a | AMD EPYC 7763 64-Core Processor | 6 | 21,000 |")) << got[2];
  EXPECT_TRUE(contains(got[2], "| 52.92 | 92.61 | 132.30 | 171.99 | 251.37 | 330.75 | 410.13 |")) << got[2];
  EXPECT_TRUE(got[3].starts_with("| laptop \\| &lt;Ann's&gt; | Apple M2 \\x1b\\[31m |")) << got[3];

  const Outcome js = runshell(kovel + " compare --json " + files);
  EXPECT_EQ(js.status, 3) << js.err;
  const json all = json::parse(js.out);
  EXPECT_EQ(all["rejected"], json::array());
  EXPECT_EQ(all["baseline_doubtful"], false);
  const json& j = all["reports"];
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["label"], "node-a");
  EXPECT_EQ(j[0]["baseline"], true);
  EXPECT_EQ(j[1]["label"], "laptop | <Ann's>");
  EXPECT_DOUBLE_EQ(j[1]["relative_speed"].get<double>(), 0.5);
  EXPECT_EQ(j[1]["warnings"], json::array({"unstable-runs"}));
}

// The margin of as fast is the organiser's: twin-1 is 1.04x to 1.06x of
// node-a, beyond 2 % and within 10 %; the JSON says the margin it used.
TEST(Compare, TheMarginIsTheOrganisers) {
  const std::string files = "--baseline node-a " + fixture("node-a.json") + " " + fixture("twin-1.json");
  for (const auto& [margin, word] : {std::pair{"", "faster"}, std::pair{"--margin 10 ", "as fast"}}) {
    const Outcome o = runshell(kovel + " compare --json " + margin + files);
    ASSERT_EQ(o.status, 0) << o.err;
    const json j = json::parse(o.out);
    EXPECT_EQ(j["reports"][1]["versus_baseline"], word) << margin;
    EXPECT_DOUBLE_EQ(j["words"]["margin"].get<double>(), *margin ? 0.1 : 0.02);
  }
  const Outcome page = runshell(kovel + " compare --html - --margin 10 " + files);
  EXPECT_TRUE(contains(page.out, "within 10 % of 1, the margin the organiser chose")) << page.out;
  for (const char* bad : {"0", "x", "101"}) {
    const Outcome o = runshell(kovel + " compare --margin " + bad + " " + files);
    EXPECT_EQ(o.status, 2) << bad;
    EXPECT_TRUE(o.err.starts_with("kovel: --margin: ")) << o.err;
  }
}

// The organiser's policy, in TOML: it changes what is decided and granted,
// every output names it, and anything it does not know is a usage error
// naming it and its line.
TEST_F(TempDir, ThePolicyIsTheOrganisers) {
  const std::string files = fixture("node-a.json") + " " + fixture("node-b.json") + " " + fixture("twin-1.json") +
                            " " + fixture("twin-2.json") + " " + fixture("twin-3.json") + " " +
                            fixture("twin-4.json") + " " + fixture("laptop.json");
  const std::string policy = dir + "/policy.toml";
  std::ofstream(policy) << "# the huge pages are ours\n"
                           "[decisions]\nhuge-pages-always = \"accepted with doubts\"\n"
                           "[limits]\ndoubtful = \"fast-end\"\n"
                           "[words]\nmargin = 10\n"
                           "[reports]\nmin_version = 2\nbaseline = \"twin-1\"\noldest = 2026-12-01T00:00:00Z\n";
  const Outcome o = runshell(kovel + " compare --json --policy " + policy + " " + files);
  EXPECT_EQ(o.status, 1) << "the laptop's format 1 is left out: " << o.err;
  const json j = json::parse(o.out);
  EXPECT_EQ(j["policy"]["name"], policy);
  EXPECT_EQ(j["policy"]["granted_doubtful"], "fast-end");
  EXPECT_EQ(j["policy"]["oldest"], "2026-12-01T00:00:00Z");
  EXPECT_DOUBLE_EQ(j["words"]["margin"].get<double>(), 0.1);
  EXPECT_EQ(j["baseline_rule"], "the label \"twin-1\"");
  EXPECT_EQ(j["rejected"].size(), 1u);
  EXPECT_TRUE(contains(o.err, "format 1 is older than the policy's min_version 2")) << o.err;
  EXPECT_EQ(j["reports_needing_action"], 0);
  for (const json& r : j["reports"]) {
    if (r["label"] == "node-b") {
      EXPECT_EQ(r["decision"], "accepted with doubts");
      EXPECT_EQ(r["granted_from"], "fast-end");
    }
    if (r["label"] == "twin-4") {
      // Its interval's fast end, 25,100 ms, would earn an outlier time: it is
      // held to its model's median.
      EXPECT_EQ(r["granted_ms"], 20400);
      EXPECT_EQ(r["granted_held"], "model median");
      EXPECT_LT(r["granted_limits"][6]["seconds"].get<double>(), r["limits"][6]["seconds"].get<double>());
    }
    if (r["label"] == "twin-1") {
      EXPECT_EQ(r["baseline"], true);
    }
  }
  EXPECT_EQ(j["policy"]["decisions"], json({{"huge-pages-always", "accepted with doubts"}}));
  EXPECT_EQ(j["policy"]["min_version"], 2);
  EXPECT_EQ(j["policy"]["baseline"], "twin-1");
  const Outcome text = runshell("cd " + dir + " && " + kovel + " compare --policy policy.toml " + files);
  EXPECT_TRUE(contains(text.out, "note: by the policy.toml policy, 0 of 6 reports need action; baseline: the "
                                 "label \"twin-1\"\n"))
      << text.out;
  // The options that mirror a key win over the policy's.
  const json flags = json::parse(runshell(kovel + " compare --json --policy " + policy +
                                          " --margin 3 --min-version 1 --baseline node-a " + files)
                                     .out);
  EXPECT_DOUBLE_EQ(flags["words"]["margin"].get<double>(), 0.03);
  EXPECT_EQ(flags["policy"]["min_version"], 1);
  EXPECT_EQ(flags["rejected"].size(), 0u);
  EXPECT_EQ(flags["baseline_rule"], "the label \"node-a\"");
  // A fraction of a second is kept: a start in that second is before it.
  std::ofstream(policy) << "[reports]\noldest = 2026-12-14T10:00:00.250Z\n";
  const json fraction = json::parse(runshell(kovel + " compare --json --policy " + policy + " " + files).out);
  EXPECT_EQ(fraction["policy"]["oldest"], "2026-12-14T10:00:00.25Z");
  EXPECT_EQ(fraction["reports"][0]["decision"], "calibrate again") << "node-a started 2026-12-14T10:00:00Z";

  const std::string versions = "must be a whole number from 1 to " + std::to_string(REPORT_VERSION);
  const struct {
    const char* toml;
    std::string says;
  } bad[] = {
      {"[decisions]\nhuge-pages = \"accepted\"\n", "decisions.huge-pages: not a doubt kovel knows"},
      {"[decisions]\nedited = \"ignored\"\n",
       "decisions.edited: \"ignored\" is not one of \"accepted\", \"accepted with doubts\", \"calibrate again\", "
       "\"refused\" (line 2)"},
      {"[limits]\naccepted = \"mean\"\n", "limits.accepted: \"mean\" is not one of"},
      {"[limits]\nrounding = 2\n", "limits.rounding: not a setting of the limits (accepted, doubtful, doubts) (line 2)"},
      {"[reports]\nmin_version = 9\n", "reports.min_version: must be a whole number from 1 to "},
      {"[reports]\noldest = 2026-12-01T00:00:00+02:00\n", "reports.oldest: give the time in UTC"},
      {"[reports]\noldest = \"2026-13-01T00:00:00Z\"\n", "reports.oldest: must be a date or a UTC time"},
      {"[margins]\nx = 1\n", "margins: not a part of a policy (decisions, limits, words, reports) (line 1)"},
      {"[words]\nmargin = 0\n", "words.margin: 0 is out of range (above 0, up to 100) (line 2)"},
      {"[decisions\n", "not TOML: "},
      // A value of another type names the key, the type wanted and its line.
      {"[reports]\nmin_version = 4.0\n",
       "reports.min_version: " + versions + ", not a decimal number (line 2)"},
      {"[reports]\nmin_version = \"4\"\n", "reports.min_version: " + versions + ", not a quoted text"},
      {"[words]\nmargin = true\n", "words.margin: must be a percentage such as 2 or 0.5, not true (line 2)"},
      {"[decisions]\ncopy = 3\n", "decisions.copy: must be a decision (\"accepted\", \"accepted with doubts\", "
                                  "\"calibrate again\" or \"refused\"), not a whole number (line 2)"},
      {"[limits]\ndoubtful = [\"median\"]\n", "limits.doubtful: must be a figure (\"median\", \"fast-end\", "
                                             "\"model-median\" or \"fastest\"), not a list (line 2)"},
      {"[reports]\noldest = 09:00:00\n", "reports.oldest: must be a date or a UTC time, such as "
                                        "2026-12-01T00:00:00Z, not a time of day (line 2)"},
      {"[reports]\noldest = 2026-12-01T00:00:00\n", "reports.oldest: give the time in UTC, ending in Z (line 2)"},
      {"[reports]\noldest = 2026-12-01T00:00:00-05:00\n", "reports.oldest: give the time in UTC, ending in Z"},
      {"[reports]\nbaseline = 7\n", "reports.baseline: must be a quoted text, not a whole number (line 2)"},
      {"limits = \"median\"\n", "limits: must be a table, [limits] (line 1)"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.toml);
    std::ofstream(policy) << c.toml;
    const Outcome refused = runshell(kovel + " compare --policy " + policy + " " + files);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(contains(refused.err, "kovel: --policy: " + policy + ": " + c.says)) << refused.err;
  }
  const Outcome missing = runshell(kovel + " compare --policy " + dir + "/none.toml " + files);
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.err, "kovel: --policy: " + dir + "/none.toml: cannot open")) << missing.err;
}

// A receipt for each contestant whose report is decided: in words and as
// JSON, named from the label and safe on every file system; a re-run's
// older calibration gets none, its newer one says what it replaces. Two
// labels that would share a name, or a file there that is not a receipt,
// and no receipt is written.
TEST_F(TempDir, EachContestantGetsAReceipt) {
  const std::string receipts = dir + "/receipts";
  ASSERT_EQ(mkdir(receipts.c_str(), 0755), 0);
  json again = json::parse(slurp(fixture("twin-1.json")));
  again["started"] = "2026-12-16T08:00:00Z";
  for (json& run : again["runs"]) run["involuntary_switches"] = 13;
  const std::string rerun = dir + "/twin-1-again.json";
  std::ofstream(rerun) << again.dump();
  const std::string files = fixture("node-a.json") + " " + fixture("laptop.json") + " " + fixture("twin-1.json") +
                            " " + rerun;
  const Outcome o = runshell(kovel + " compare --receipts " + receipts + " " + files);
  EXPECT_EQ(o.status, 3) << o.err;  // the laptop must calibrate again
  EXPECT_EQ(runshell("ls " + receipts).out,
            "laptop_Ann_s_.receipt.json\nlaptop_Ann_s_.receipt.txt\nnode-a.receipt.json\nnode-a.receipt.txt\n"
            "twin-1.receipt.json\ntwin-1.receipt.txt\n");
  const std::string laptop = slurp(receipts + "/laptop_Ann_s_.receipt.txt");
  EXPECT_TRUE(laptop.starts_with("kovel receipt for \"laptop | <Ann's>\"\n")) << laptop;
  EXPECT_TRUE(contains(laptop, "Decision: calibrate again, by the default policy.\n")) << laptop;
  EXPECT_TRUE(contains(laptop, "\n  - too-few-runs: ")) << laptop;
  EXPECT_TRUE(contains(laptop, "No limits are")) << laptop;
  EXPECT_FALSE(contains(laptop, "nurses --->")) << laptop;
  const std::string node = slurp(receipts + "/node-a.receipt.txt");
  EXPECT_TRUE(contains(node, "Decision: accepted, by the default policy.\n")) << node;
  EXPECT_TRUE(contains(node, "120 nurses ---> 410.13 seconds\n")) << node;
  const json twin = json::parse(slurp(receipts + "/twin-1.receipt.json"));
  EXPECT_EQ(twin["format"], "kovel-receipt");
  EXPECT_EQ(twin["file"], "twin-1-again.json");
  EXPECT_EQ(twin["decision"], "accepted");
  EXPECT_EQ(twin["granted_limits"].size(), 7u);
  EXPECT_EQ(twin["replaces"], json::array({{{"file", "twin-1.json"}, {"started", "2026-12-14T10:00:00Z"}}}));
  EXPECT_EQ(std::get<Receipt>(read_receipt(slurp(receipts + "/twin-1.receipt.json"))).decision, Decision::Accepted);
  // show explains a receipt by its figure's own words, and refuses one
  // changed since.
  const Outcome shown = runshell(kovel + " show " + receipts + "/twin-1.receipt.json");
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(contains(shown.out, "Limits granted from the median figure (the report's median), 20,000 ms")) << shown.out;
  EXPECT_TRUE(contains(shown.out, "It replaces twin-1.json, calibrated 2026-12-14T10:00:00Z.")) << shown.out;
  std::string changed = slurp(receipts + "/twin-1.receipt.json");
  changed.replace(changed.find("390.6"), 5, "490.6");
  std::ofstream(dir + "/changed.json") << changed;
  const Outcome refused = runshell(kovel + " show " + dir + "/changed.json");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(contains(refused.err, "changed since kovel compare wrote it")) << refused.err;
  // Written again over its own receipts, but not over an organiser's note
  // added to one.
  EXPECT_EQ(runshell(kovel + " compare --receipts " + receipts + " " + files).status, 3);
  std::ofstream(receipts + "/node-a.receipt.txt", std::ios::app) << "Sent on Monday.\n";
  const Outcome noted = runshell(kovel + " compare --receipts " + receipts + " " + files);
  EXPECT_EQ(noted.status, 1);
  EXPECT_TRUE(contains(noted.err, "node-a.receipt.txt is a receipt that was changed since kovel wrote it")) << noted.err;
  EXPECT_TRUE(slurp(receipts + "/node-a.receipt.txt").ends_with("Sent on Monday.\n"));
  std::remove((receipts + "/node-a.receipt.txt").c_str());

  for (const auto& [label, name] : {std::pair{"CON", "_CON"}, std::pair{"con.x", "_con.x"}, std::pair{"..", "report"},
                                     std::pair{".hidden", "_hidden"}, std::pair{"\xc3\xa9t\xc3\xa9", "_t_"}})
    EXPECT_EQ(receipt_name(label), name) << label;
  EXPECT_EQ(runshell(kovel + " compare --receipts " + dir + "/none " + files).status, 2);
}

// A reply for every contestant, the folder whole: two labels that would
// share a name (compared without case) withhold those two receipts alone,
// both named in full; a report left out gets one, by its label; a receipt
// kovel wrote for a contestant no longer compared is removed, while a file
// kovel did not write and a link are kept, the link not followed, and
// withhold that contestant's receipt; a full disk writes nothing.
TEST_F(TempDir, EveryContestantGetsAReplyAndTheFolderIsWhole) {
  const std::string receipts = dir + "/receipts";
  ASSERT_EQ(mkdir(receipts.c_str(), 0755), 0);
  const auto report = [&](const std::string& from, const std::string& label) {
    json j = json::parse(slurp(fixture(from.c_str())));
    j["label"] = label;
    const std::string file = dir + "/" + std::to_string(std::hash<std::string>{}(label)) + ".json";
    std::ofstream(file) << j.dump();
    return file;
  };
  const std::string files = report("twin-1.json", "n\xc3\xa9") + " " + report("twin-2.json", "N\xc3\xbc") + " " +
                            report("twin-3.json", "third") + " " + fixture("node-a.json") + " " +
                            fixture("broken-median.json");
  const Outcome o = runshell(kovel + " compare --receipts " + receipts + " " + files);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_TRUE(contains(o.err, "--receipts: the labels \"n\xc3\xa9\" (")) << o.err;
  EXPECT_TRUE(contains(o.err, "and \"N\xc3\xbc\" (" + dir)) << o.err;
  EXPECT_TRUE(contains(o.err, "would both have the receipt n_.receipt.txt; neither is written")) << o.err;
  EXPECT_EQ(runshell("ls -A " + receipts).out,
            "node-a.receipt.json\nnode-a.receipt.txt\nnode-c.receipt.json\nnode-c.receipt.txt\n"
            "third.receipt.json\nthird.receipt.txt\n");
  // The report left out, by the label its text names, with the reason.
  const std::string left = slurp(receipts + "/node-c.receipt.txt");
  EXPECT_TRUE(contains(left, "Decision: left out, by the default policy.")) << left;
  const Receipt left_json = std::get<Receipt>(read_receipt(slurp(receipts + "/node-c.receipt.json")));
  EXPECT_EQ(left_json.decision, Decision::LeftOut);
  EXPECT_EQ(left_json.reasons, std::vector<std::string>{"kovel could not use the report: summary.median: 20000 does "
                                                        "not match the runs (21000)"});

  // Compared again without the third: its receipts, kovel's, are removed;
  // a note kovel did not write is kept, and so is a receipt's JSON of the
  // organiser's; a link in the folder is not followed, and kept.
  std::ofstream(receipts + "/notes.txt") << "mine\n";
  std::ofstream(receipts + "/node-c.receipt.json") << "{\"mine\": true}\n";
  ASSERT_EQ(std::remove((receipts + "/node-a.receipt.json").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (receipts + "/node-a.receipt.json").c_str()), 0);
  const Outcome again = runshell(kovel + " compare --receipts " + receipts + " " + fixture("node-a.json") + " " +
                                 fixture("broken-median.json") + " " + fixture("twin-4.json"));
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_TRUE(contains(again.err, "removed the receipts kovel wrote earlier for contestants not decided now: "
                                  "third.receipt.json, third.receipt.txt")) << again.err;
  EXPECT_TRUE(contains(again.err, "node-a.receipt.json is a link, which kovel does not follow; it is kept")) << again.err;
  EXPECT_TRUE(contains(again.err, "node-c.receipt.json exists and is not a receipt")) << again.err;
  EXPECT_EQ(runshell("ls -A " + receipts).out,
            "node-a.receipt.json\nnode-a.receipt.txt\nnode-c.receipt.json\nnode-c.receipt.txt\nnotes.txt\n"
            "twin-4.receipt.json\ntwin-4.receipt.txt\n");
  EXPECT_EQ(access((dir + "/elsewhere").c_str(), F_OK), -1) << "the link was followed";
  EXPECT_EQ(slurp(receipts + "/notes.txt"), "mine\n");
  EXPECT_EQ(slurp(receipts + "/node-c.receipt.json"), "{\"mine\": true}\n");

  // A disk that cannot keep what is written: nothing changes, nothing is
  // left behind.
  const std::string before = runshell("ls -A " + receipts + " && cat " + receipts + "/twin-4.receipt.txt").out;
  const Outcome full = runshell("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + std::string(FAILSYNC_LIBRARY) +
                                " " + kovel + " compare --receipts " +
                                receipts + " " + fixture("twin-1.json") + " " + fixture("twin-2.json"));
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_TRUE(contains(full.err, "; no receipt was written")) << full.err;
  EXPECT_EQ(runshell("ls -A " + receipts + " && cat " + receipts + "/twin-4.receipt.txt").out, before);
}

// Each receipt's words fit its decision and its reasons: a refusal for a
// loaded machine says to close programs, a copy what a copy means and what
// to send, naming no other contestant and no folder.
TEST_F(TempDir, EachReceiptSaysWhatToDo) {
  const std::string receipts = dir + "/receipts";
  ASSERT_EQ(mkdir(receipts.c_str(), 0755), 0);
  json copy = json::parse(slurp(fixture("node-a.json")));
  copy["label"] = "c901";
  const std::string copied = dir + "/c901.json";
  std::ofstream(copied) << copy.dump();
  const std::string policy = dir + "/policy.toml";
  std::ofstream(policy) << "[decisions]\nhuge-pages-always = \"refused\"\n";
  const Outcome o = runshell(kovel + " compare --policy " + policy + " --receipts " + receipts + " " +
                             fixture("node-a.json") + " " + copied + " " + fixture("node-b.json"));
  EXPECT_EQ(o.status, 3) << o.err;
  const std::string refused = slurp(receipts + "/node-b.receipt.txt");
  EXPECT_TRUE(contains(refused, "Decision: refused")) << refused;
  EXPECT_TRUE(contains(refused, "set them to madvise and calibrate")) << refused;
  EXPECT_FALSE(contains(refused, "your own machine")) << refused;
  for (const auto& [name, other] : {std::pair{"node-a", "c901"}, std::pair{"c901", "node-a"}}) {
    const std::string text = slurp(receipts + "/" + name + ".receipt.txt");
    EXPECT_TRUE(contains(text, "Decision: calibrate again")) << text;
    EXPECT_TRUE(contains(text, "The same measurements came from two contestants")) << text;
    EXPECT_TRUE(contains(text, "calibrate your own machine afresh")) << text;
    EXPECT_FALSE(contains(text, other)) << name << "'s receipt names " << other << "\n" << text;
    EXPECT_FALSE(contains(text, dir)) << name << "'s receipt names a folder\n" << text;
  }
}

// The fields of CSV text as RFC 4180 writes them, row by row.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') rows.back().back() += text[++i];
      else if (c == '"') quoted = false;
      else rows.back().back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      i++;
      if (i + 1 < text.size()) rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  return rows;
}

TEST_F(TempDir, CsvIsQuotedAndDefused) {
  json r = json::parse(slurp(fixture("node-a.json")));
  r["label"] = "=HYPERLINK(\"http://x\",\"a, b\")";
  r["machine"]["cpu_model"] = "@SUM(1)\r\nnext";
  const std::string hostile = dir + "/hostile.json";
  std::ofstream(hostile) << r.dump();
  std::ofstream(dir + "/-broken.json") << "{";
  const Outcome o = runshell("cd " + dir + " && " + kovel + " compare --csv " +
                             fixture("node-b.json") + " " + hostile + " -- -broken.json");
  EXPECT_EQ(o.status, 1);  // a report was left out
  const auto rows = csv_rows(o.out);
  ASSERT_EQ(rows.size(), 4u) << o.out;
  for (const auto& row : rows) EXPECT_EQ(row.size(), rows[0].size()) << o.out;
  EXPECT_EQ(rows[0][0], "file");
  EXPECT_EQ(rows[0].back(), "left_out");
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
  };
  ASSERT_LT(column("limit_30"), rows[0].size());
  ASSERT_LT(column("warnings"), rows[0].size());
  EXPECT_EQ(rows[1][column("warnings")], "huge-pages-always");
  EXPECT_EQ(rows[1][column("limit_30")], "26.46");
  // Each limit with the ends the median's interval gives it.
  ASSERT_LT(column("limit_120_high"), rows[0].size());
  EXPECT_LT(std::stod(rows[1][column("limit_120_low")]), std::stod(rows[1][column("limit_120")]));
  EXPECT_GT(std::stod(rows[1][column("limit_120_high")]), std::stod(rows[1][column("limit_120")]));
  // Outside text starts no formula and holds no control character; its
  // commas and quotes survive the quoting.
  EXPECT_EQ(rows[2][1], "'=HYPERLINK(\"http://x\",\"a, b\")");
  EXPECT_EQ(rows[2][2], "'@SUM(1)\\x0d\\x0anext");
  EXPECT_EQ(rows[3][0], "'-broken.json");
  EXPECT_FALSE(rows[3].back().empty()) << "the reason it was left out";
  EXPECT_NE(o.out.find("\r\n"), std::string::npos);
  EXPECT_EQ(o.out.find('\n'), o.out.find("\r\n") + 1) << "lines end in CR-LF";
}

// Each probe's range over the runs and what the spread followed travel in
// the JSON and the CSV alike: twin-4's memory followed its imprecise runs;
// node-a's probes are read but its stable runs seek no cause; a format 1
// report has no probes at all.
TEST(Compare, TheProbesRangesAndTheSpreadsCause) {
  const std::string files = fixture("twin-4.json") + " " + fixture("node-a.json") + " " + fixture("laptop.json");
  const json j = json::parse(runshell(kovel + " compare --json " + files).out)["reports"];
  const Outcome csv = runshell(kovel + " compare --csv " + files);
  const auto rows = csv_rows(csv.out);
  ASSERT_EQ(j.size(), 3u);
  ASSERT_EQ(rows.size(), 4u) << csv.out;
  const auto cell = [&](std::size_t row, const std::string& name) {
    const auto at = std::find(rows[0].begin(), rows[0].end(), name);
    return at == rows[0].end() ? std::string("no column ") + name : rows[row][at - rows[0].begin()];
  };
  const struct {
    const char* label;
    json memory_low, memory_high, cause;
    const char *csv_low, *csv_high, *csv_cause;
  } cases[] = {
      {"twin-4", 180.0, 242.5, "memory", "180", "242.5", "memory"},
      {"node-a", 180.0, 182.5, nullptr, "180", "182.5", ""},
      {"laptop | <Ann's>", nullptr, nullptr, nullptr, "", "", ""},
  };
  for (std::size_t i = 0; i < 3; i++) {
    const auto& c = cases[i];
    const auto row = std::find_if(j.begin(), j.end(), [&](const json& r) { return r["label"] == c.label; });
    ASSERT_NE(row, j.end()) << c.label;
    EXPECT_EQ((*row)["memory_probe_low_ns"], c.memory_low) << c.label;
    EXPECT_EQ((*row)["memory_probe_high_ns"], c.memory_high) << c.label;
    EXPECT_EQ((*row)["spread_cause"], c.cause) << c.label;
    const std::size_t r = std::size_t(row - j.begin()) + 1;  // the CSV keeps the JSON's order
    EXPECT_EQ(cell(r, "label"), c.label);
    EXPECT_EQ(cell(r, "memory_probe_low_ns"), c.csv_low) << c.label;
    EXPECT_EQ(cell(r, "memory_probe_high_ns"), c.csv_high) << c.label;
    EXPECT_EQ(cell(r, "spread_cause"), c.csv_cause) << c.label;
  }
}

TEST_F(TempDir, CompareNamesBrokenReportsAndShowsTheRest) {
  const std::string newer = dir + "/newer.json", notjson = dir + "/notes.txt", huge = dir + "/huge.json";
  json n = json::parse(slurp(fixture("node-a.json")));
  n["version"] = REPORT_VERSION + 1;
  std::ofstream(newer) << n.dump();
  std::ofstream(notjson) << "hello\n";
  ASSERT_EQ(truncate((std::ofstream(huge) << "{", huge).c_str(), 11 << 20), 0);

  const Outcome o = runshell(kovel + " compare " + fixture("node-a.json") + " " +
                             fixture("broken-median.json") + " " + newer + " " + notjson + " " + huge +
                             " " + dir + "/missing.json " + fixture("node-b.json"));
  EXPECT_EQ(o.status, 1);
  // Each report left out is named under the table, with the reason.
  const auto rows = figure_lines(o.out);
  ASSERT_EQ(rows.size(), 8u) << o.out;
  EXPECT_TRUE(rows[1].starts_with("node-a")) << rows[1];
  EXPECT_TRUE(rows[2].starts_with("node-b")) << rows[2];
  EXPECT_EQ(rows[3], "left out: " + fixture("broken-median.json") +
                         ": summary.median: 20000 does not match the runs (21000)");
  EXPECT_TRUE(rows[7].starts_with("left out: " + dir + "/missing.json: cannot open")) << rows[7];
  const auto err = lines(o.err);
  ASSERT_EQ(err.size(), 5u) << o.err;
  EXPECT_EQ(err[0], "kovel: " + fixture("broken-median.json") +
                        ": summary.median: 20000 does not match the runs (21000)");
  EXPECT_EQ(err[1], "kovel: " + newer +
                        ": version: format version " + std::to_string(REPORT_VERSION + 1) +
                        " is newer than this kovel reads (" + std::to_string(REPORT_VERSION) + "); use a newer kovel");
  EXPECT_TRUE(err[2].starts_with("kovel: " + notjson + ": not JSON")) << err[2];
  EXPECT_EQ(err[3], "kovel: " + huge +
                        ": is 11534336 bytes, larger than any report (1048576 bytes at most); not read");
  EXPECT_TRUE(err[4].starts_with("kovel: " + dir + "/missing.json: cannot open")) << err[4];
}

TEST_F(TempDir, CompareDrawsAnSvgChartWholeOrNotAtAll) {
  const std::string svg = dir + "/chart.svg";
  const std::string files =
      fixture("node-a.json") + " " + fixture("node-b.json") + " " + fixture("laptop.json");
  const Outcome o = runshell(kovel + " compare --svg " + svg + " " + files);
  EXPECT_EQ(o.status, 3) << o.err;  // node-b and the laptop are to calibrate again
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.LoadFile(svg.c_str()), tinyxml2::XML_SUCCESS);
  int bars = 0, baselines = 0;
  for (const auto* g = doc.RootElement()->FirstChildElement("g"); g != nullptr;
       g = g->NextSiblingElement("g")) {
    if (std::string(g->Attribute("class")) != "report") continue;  // the key to the colours
    const std::string cls = g->FirstChildElement("rect")->Attribute("class");
    bars += cls.starts_with("bar");
    baselines += cls == "bar baseline";
  }
  EXPECT_EQ(bars, 3);
  EXPECT_EQ(baselines, 1);

  // "-" is standard output, for the chart as for the page: no file of that
  // name is made, and the chart takes the table's place.
  const Outcome out = runshell("cd " + dir + " && " + kovel + " compare --svg - " + files);
  EXPECT_EQ(out.status, 3) << out.err;
  EXPECT_TRUE(out.out.starts_with("<?xml")) << out.out.substr(0, 100);
  EXPECT_TRUE(contains(out.out, "<!-- kovel digest: ")) << "with its digest, as a file";
  EXPECT_EQ(runshell("ls -A " + dir).out, "chart.svg\n");

  // A file size limit makes the write fail: the chart there is kept.
  const std::string before = slurp(svg);
  const Outcome small = runshell("ulimit -f 1; " + kovel + " compare --svg " + svg + " " + files);
  EXPECT_EQ(small.status, 1);
  EXPECT_TRUE(contains(small.err, "cannot write " + svg + ": File too large")) << small.err;
  EXPECT_EQ(slurp(svg), before);
  EXPECT_EQ(runshell("ls -A " + dir).out, "chart.svg\n") << "no temporary file is left";
}

// A chart whose flush to the disk fails is not a chart: the old one is
// kept, and no temporary file is left.
TEST_F(TempDir, ASyncFailureKeepsTheOldChart) {
  const std::string svg = dir + "/chart.svg";
  ASSERT_EQ(runshell(kovel + " compare --svg " + svg + " " + fixture("laptop.json")).status, 3);
  const std::string before = slurp(svg);
  const Outcome o = runshell("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" +
                             std::string(FAILSYNC_LIBRARY) + " " + kovel + " compare --svg " + svg +
                             " " + fixture("node-a.json"));
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(contains(o.err, "kovel: cannot write " + svg + ": Input/output error")) << o.err;
  EXPECT_EQ(slurp(svg), before);
  EXPECT_EQ(runshell("ls -A " + dir).out, "chart.svg\n") << "no temporary file is left";
}

// Each hostile file beside two good reports: the file is named with its
// fault, the good ones are still compared, and the status is 1.
TEST_F(TempDir, CompareSurvivesHostileReports) {
  const std::string good = slurp(fixture("node-a.json"));
  // The good text with `from` replaced by `to` at its first place.
  const auto edit = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  const struct {
    const char* name;
    std::string text;  // empty: made below
    std::string message;
  } cases[] = {
      {"overflow", edit("\"format\"", "\"extra\": 1e400, \"format\""),
       "extra: 1e400 is beyond the range of a number"},
      {"negative-overflow", edit("\"msecs\": 21000", "\"msecs\": -1e309"),
       "runs[0].msecs: -1e309 is beyond the range of a number"},
      {"long-integer", edit("\"median\": 21000", "\"median\": " + std::string(400, '9')),
       "summary.median: " + std::string(64, '9') + "... is beyond the range of a number"},
      {"duplicate-key", edit("\"format\"", "\"label\": \"x\", \"format\""),
       "label: the key appears twice in one object"},
      {"nul-garbage", good + std::string("\0{\"more\": 1}", 13),
       "not JSON at byte " + std::to_string(good.size() + 1) + ": a NUL byte"},
      {"trailing", good + "garbage",
       "not JSON at byte " + std::to_string(good.size() + 1) + ": more after the end of the document"},
      {"load-type", edit("0.12,", "\"0.12\","), "machine.load_average: must hold three numbers"},
      {"too-large", "", "is 1048577 bytes, larger than any report (1048576 bytes at most); not read"},
      {"fifo", "", "is a FIFO, not a regular file; not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name + ".json";
    if (std::string(c.name) == "fifo") {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);  // nobody ever writes it
    } else if (std::string(c.name) == "too-large") {
      std::ofstream(file) << good;
      ASSERT_EQ(truncate(file.c_str(), (1 << 20) + 1), 0);
    } else {
      std::ofstream(file, std::ios::binary) << c.text;
    }
    const Outcome o = runshell("timeout 20 " + kovel + " compare " + fixture("node-a.json") + " " +
                               file + " " + fixture("node-b.json"));
    EXPECT_EQ(o.status, 1);
    const auto rows = figure_lines(o.out);
    ASSERT_EQ(rows.size(), 4u) << o.out;
    EXPECT_TRUE(rows[1].starts_with("node-a")) << rows[1];
    EXPECT_TRUE(rows[2].starts_with("node-b")) << rows[2];
    EXPECT_EQ(rows[3], "left out: " + file + ": " + c.message);
    EXPECT_EQ(o.err, "kovel: " + file + ": " + c.message + "\n");
  }
}

// The costliest shape a file within the size limit can take, read under a
// 100 MB address-space limit: refused for what it is, not for memory.
TEST_F(TempDir, CompareReadsAnyFileInBoundedMemory) {
  std::string costly = "{\"x\":[{}";
  while (costly.size() < (1 << 20) - 8) costly += ",{}";
  costly += "]}";
  const std::string file = dir + "/costly.json";
  std::ofstream(file) << costly;
  const Outcome o = runshell(memory_limit(100) + kovel + " compare " + file);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(messages(o.err), "kovel: " + file + ": format: missing\nkovel: no report to compare\n");
}

TEST_F(TempDir, CompareNeverDestroysAnInput) {
  const std::string a = dir + "/a.json", b = dir + "/b.json", link = dir + "/chart-link.svg";
  std::ofstream(a) << slurp(fixture("node-a.json"));
  std::ofstream(b) << slurp(fixture("node-b.json"));
  ASSERT_EQ(symlink(a.c_str(), link.c_str()), 0);
  const struct {
    const char* name;
    std::string args, message;
  } cases[] = {
      {"the chart is a report", "--svg " + a + " " + a + " " + b,
       "--svg: " + a + " is one of the reports being compared (" + a + ")"},
      {"the chart links to a report", "--svg " + link + " " + a + " " + b,
       "--svg: " + link + " is one of the reports being compared (" + a + ")"},
      {"the chart's name forgotten", "--svg " + a + " " + b,
       "--svg: " + a + " holds a calibration report; name a chart file of its own"},
  };
  // A report that fails its checks is evidence too: a newer version, a key
  // twice, a summary that is off. Nor is any other file replaced that
  // kovel did not draw.
  const std::string newer = dir + "/newer.json", twice = dir + "/twice.json", off = dir + "/off.json",
                    notes = dir + "/notes.svg";
  std::string text = slurp(fixture("node-a.json"));
  std::ofstream(newer) << std::string(text).replace(text.find("\"version\": "), 12, "\"version\": 9");
  std::ofstream(twice) << std::string(text).replace(text.find("\"format\""), 8, "\"label\": \"x\", \"format\"");
  std::ofstream(off) << slurp(fixture("broken-median.json"));
  std::ofstream(notes) << "<svg>someone else's drawing</svg>\n";
  for (const std::string& kept : {newer, twice, off, notes}) {
    SCOPED_TRACE(kept);
    const std::string before = slurp(kept);
    const Outcome o = runshell(kovel + " compare --svg " + kept + " " + b);
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(contains(o.err, "--svg: " + kept + (kept == notes ? " exists and is not a chart that kovel drew"
                                                                   : " holds a calibration report")))
        << o.err;
    EXPECT_EQ(slurp(kept), before);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = runshell(kovel + " compare " + c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    EXPECT_EQ(slurp(a), slurp(fixture("node-a.json")));
    EXPECT_EQ(slurp(b), slurp(fixture("node-b.json")));
  }
}

// A chart is replaced only as kovel drew it: its last line is a digest of
// the rest. One an organiser annotated, a file that only quotes the
// chart's title, and one that cannot be read are kept.
TEST_F(TempDir, ChartsChangedSinceKovelDrewThemAreKept) {
  const std::string chart = dir + "/chart.svg", quoted = dir + "/quoted.svg", reports = fixture("node-a.json");
  ASSERT_EQ(runshell(kovel + " compare --svg " + chart + " " + reports).status, 0);
  const std::string drawn = slurp(chart);
  EXPECT_TRUE(contains(drawn, "</svg>\n<!-- kovel digest: ")) << drawn;
  EXPECT_EQ(runshell(kovel + " compare --svg " + chart + " " + reports).status, 0) << "its own chart is replaced";

  std::string annotated = drawn;
  annotated.insert(annotated.find("</svg>"), "<text x=\"5\" y=\"5\">checked by the jury</text>\n");
  std::ofstream(chart, std::ios::trunc) << annotated;
  std::ofstream(quoted) << "<?xml version=\"1.0\"?>\n<!-- <title>kovel calibrations compared</title> -->\n"
                           "<svg>mine</svg>\n";
  const struct {
    std::string file, message;
  } cases[] = {
      {chart, "--svg: " + chart + " is a chart that was changed since kovel drew it; name another file"},
      {quoted, "--svg: " + quoted + " is a chart without kovel's digest (changed since kovel drew it, or drawn by an older kovel)"},
  };
  for (const auto& c : cases) {
    const std::string before = slurp(c.file);
    const Outcome o = runshell(kovel + " compare --svg " + c.file + " " + reports);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    EXPECT_EQ(slurp(c.file), before);
  }

  // A chart its owner cannot read: run as nobody, where root can read all.
  if (geteuid() != 0 || runshell("command -v setpriv").status != 0) GTEST_SKIP() << "needs root and setpriv";
  const std::string locked = dir + "/locked.svg";
  std::ofstream(locked) << drawn;
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  ASSERT_EQ(chown(locked.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0200), 0);
  const Outcome o = runshell("setpriv --reuid=65534 --regid=65534 --clear-groups " + kovel + " compare --svg " +
                             locked + " " + reports);
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(contains(o.err, "--svg: " + locked + " exists and cannot be read (Permission denied)")) << o.err;
  EXPECT_EQ(slurp(locked), drawn);
}

TEST_F(TempDir, CompareWritesThroughLinksAndDevices) {
  const std::string files = fixture("node-a.json") + " " + fixture("node-b.json");
  // A link is followed: its target, a chart drawn before, gets the new
  // chart, and the link stays.
  const std::string target = dir + "/chart.svg", link = dir + "/link.svg";
  ASSERT_EQ(runshell(kovel + " compare --svg " + target + " " + fixture("laptop.json")).status, 3);
  const std::string old = slurp(target);
  ASSERT_EQ(symlink("chart.svg", link.c_str()), 0);
  EXPECT_EQ(runshell(kovel + " compare --svg " + link + " " + files).status, 3);
  EXPECT_TRUE(slurp(target).starts_with("<?xml")) << slurp(target);
  EXPECT_NE(slurp(target), old);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // Standard output by name: the chart, then the table, in one file.
  const std::string out = dir + "/out.txt";
  const Outcome o = runshell(kovel + " compare --svg /dev/stdout " + files + " >" + out);
  EXPECT_EQ(o.status, 3) << o.err;  // node-b must calibrate again
  const std::string both = slurp(out);
  EXPECT_TRUE(both.starts_with("<?xml")) << both.substr(0, 200);
  EXPECT_TRUE(contains(both, "</svg>\n<!-- kovel digest: ")) << both;
  EXPECT_TRUE(contains(both, " -->\nlabel ")) << both;
  ASSERT_EQ(lstat(out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  if (geteuid() != 0) GTEST_SKIP() << "making a device file needs root";
  const std::string full = dir + "/full";
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
  const Outcome nospace = runshell(kovel + " compare --svg " + full + " " + files);
  EXPECT_EQ(nospace.status, 1);
  EXPECT_TRUE(contains(nospace.err, "kovel: cannot write " + full + ": No space left on device"))
      << nospace.err;
  ASSERT_EQ(lstat(full.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is still a device";
}

// A report edited to hide its warnings is shown with what its data imply,
// and named.
TEST(Compare, AVerdictThatCannotBeEditedAway) {
  const Outcome o = runshell(kovel + " compare " + fixture("node-a.json") + " " +
                             fixture("edited-warnings.json"));
  EXPECT_EQ(o.status, 1);
  const auto verdicts = verdict_lines(o.out);
  ASSERT_EQ(verdicts.size(), 3u) << o.out;
  EXPECT_EQ(verdicts[1], "refused: format 1: 6 checks not known, unstable-runs, huge-pages-always, unoptimised-build,");
  EXPECT_EQ(verdicts[2], "too few of its CPU model, edited; judged by today's rules: imprecise, too-few-runs");
  EXPECT_EQ(o.err, "kovel: " + fixture("edited-warnings.json") +
                       ": the report leaves out warnings that its own runs, machine and build "
                       "imply: unstable-runs, huge-pages-always, unoptimised-build\n");
  const json j = json::parse(runshell(kovel + " compare --json " + fixture("edited-warnings.json")).out);
  EXPECT_EQ(j["reports"][0]["unstated_warnings"],
            json::array({"unstable-runs", "huge-pages-always", "unoptimised-build"}));
  EXPECT_EQ(j["reports"][0]["edited"], true);
}

// What looks alike is pointed out; what calibrate would refuse, and what
// cannot be grouped, too; and every message is safe to print, whatever the
// labels and file names hold.
TEST_F(TempDir, ComparePointsOutWhatLooksAlike) {
  json base = json::parse(slurp(fixture("node-a.json")));
  const auto write = [&](const std::string& name, const std::function<void(json&)>& change) {
    json j = base;
    change(j);
    std::ofstream(dir + "/" + name) << j.dump();
    return dir + "/" + name;
  };
  const std::string alike = write("alike.json", [](json& j) {
    j["label"] = "node-a\xe2\x80\x8b";
    j["machine"]["cpu_model"] = "AMD EPYC 7763  64-core processor";
  });
  const std::string escape = write("esc\x1b[2J.json", [](json& j) { j["label"] = "bad\x1b]0;x\x07label"; });
  const std::string nomodel = write("nomodel.json", [](json& j) {
    j["label"] = "anonymous";
    j["machine"]["cpu_model"] = nullptr;
  });
  const Outcome o = runshell(kovel + " compare " + fixture("node-a.json") + " " + alike + " '" +
                             escape + "' " + nomodel);
  // The edited files hold node-a's very runs: copies, each asked to
  // calibrate afresh, the group named once.
  EXPECT_EQ(o.status, 3) << o.err;
  expect_safe_messages(o.err);
  EXPECT_TRUE(contains(o.err, "kovel: warning: the label \"node-a\" is on 2 reports: " +
                                  fixture("node-a.json") + ", " + alike)) << o.err;
  EXPECT_TRUE(contains(o.err, "kovel: warning: the same measurements in 4 reports, marked copies: " +
                                  fixture("node-a.json") + " (\"node-a\"), " + alike + " (\"node-a\\xe2\\x80\\x8b\"), " +
                                  dir + "/esc\\x1b[2J.json (\"bad\\x1b]0;x\\x07label\"), " + nomodel + " (\"anonymous\")\n"))
      << o.err;
  EXPECT_TRUE(contains(o.out, "  calibrate again: no CPU model, copy")) << o.out;
  EXPECT_TRUE(contains(o.err, "these labels look alike but are written differently: \"node-a\", "
                              "\"node-a\\xe2\\x80\\x8b\"")) << o.err;
  EXPECT_TRUE(contains(o.err, "these CPU models look alike but are written differently, and are "
                              "grouped as one: \"AMD EPYC 7763 64-Core Processor\", \"AMD EPYC "
                              "7763  64-core processor\"")) << o.err;
  EXPECT_TRUE(contains(o.err, "kovel: warning: " + dir + "/esc\\x1b[2J.json: the label holds a "
                              "control character (\\x1b) at byte 4, which calibrate refuses")) << o.err;
  EXPECT_TRUE(contains(o.err, nomodel + " names no CPU model, so it is in no CPU's group")) << o.err;
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
  EXPECT_TRUE(contains(o.out, "bad\\x1b]0;x\\x07label")) << o.out;

  // Every report doubtful: the first is the baseline, and that is said.
  const Outcome doubtful = runshell(kovel + " compare " + fixture("laptop.json") + " " +
                                    fixture("edited-warnings.json"));
  EXPECT_TRUE(contains(doubtful.err, "kovel: warning: every report has a doubt, so the baseline "
                                     "\"laptop | <Ann's>\" is doubtful itself")) << doubtful.err;
  EXPECT_TRUE(contains(doubtful.out, "note: every report has a doubt")) << doubtful.out;
  const auto rows = lines(doubtful.out);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_TRUE(contains(rows[1], "baseline")) << rows[1];
}

// Ordinary reports make a table of at most 100 columns, or of the
// terminal's width (COLUMNS): at 80 the speeds give up their intervals and
// the names their room, the models still apart; wider, it stays at 100.
TEST(Compare, TheTextTableFitsTheTerminal) {
  const std::string files = "--baseline node-a " + fixture("node-a.json") + " " + fixture("node-b.json") + " " +
                            fixture("laptop.json") + " " + fixture("twin-1.json") + " " + fixture("twin-4.json");
  for (const auto& [columns, most] : {std::pair{"", 100u}, std::pair{"COLUMNS=80 ", 80u}, std::pair{"COLUMNS=200 ", 100u}}) {
    const Outcome o = runshell(std::string(columns) + kovel + " compare " + files);
    for (const std::string& line : lines(o.out)) EXPECT_LE(display_width(line), most) << columns << line;
    const std::vector<std::string> rows = figure_lines(o.out);
    ASSERT_GE(rows.size(), 6u) << o.out;  // the heading, five reports, what notes wrap onto
    EXPECT_TRUE(contains(rows[1], "AMD EPYC 7763 ")) << columns << o.out;
    EXPECT_TRUE(contains(rows[2], "Xeon Gold 6338 ")) << columns << o.out;
    EXPECT_EQ(contains(rows[2], "2.00x (1.99"), most == 100u) << columns << o.out;
  }
}

TEST(Compare, OutlierAmongTwins) {
  const std::string twins = fixture("twin-1.json") + " " + fixture("twin-2.json") + " " +
                            fixture("twin-3.json") + " " + fixture("twin-4.json");
  const Outcome o = runshell(kovel + " compare " + twins + " " + fixture("node-a.json"));
  EXPECT_EQ(o.status, 0) << o.err;  // nobody must act: twin-4's doubts are not its sender's to mend
  EXPECT_EQ(verdict_lines(o.out),
            (std::vector<std::string>{"accepted: stable", "accepted: stable", "accepted: stable",
                                      "accepted with doubts: imprecise, outlier for its CPU",
                                      "accepted: too few of its CPU model"}))
      << o.out;
  // The outlier is granted the limits of its model's median, not its own
  // longer ones.
  const auto rows = figure_lines(o.out);
  EXPECT_TRUE(rows[4].starts_with("twin-4") && rows[4].ends_with(" 398.41 s")) << o.out;
  // Two twins are no group.
  const Outcome two = runshell(kovel + " compare " + fixture("twin-1.json") + " " + fixture("twin-4.json"));
  EXPECT_FALSE(contains(two.out, "outlier")) << two.out;
}

TEST_F(TempDir, CompareNamesDuplicates) {
  const std::string a = fixture("node-a.json"), again = fixtures + "/../fixtures/node-a.json";
  const Outcome twice = runshell(kovel + " compare " + a + " " + again);
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(figure_lines(twice.out).size(), 2u) << twice.out;
  EXPECT_EQ(twice.err, "kovel: warning: " + again + " is the same file as " + a + "; compared once\n");

  // The same report sent again under its label: said, and the first file
  // is the one decided; the copy is superseded, and moves no baseline.
  const std::string copy = dir + "/copy.json";
  std::ofstream(copy) << slurp(a);
  const Outcome labels = runshell(kovel + " compare " + a + " " + fixture("node-b.json") + " " + copy);
  EXPECT_EQ(labels.status, 3) << labels.err;  // node-b must calibrate again
  const std::vector<std::string> shown = figure_lines(labels.out);
  ASSERT_GE(shown.size(), 4u) << labels.out;
  EXPECT_TRUE(contains(shown[1], "baseline")) << labels.out;
  EXPECT_TRUE(contains(labels.out, "\n  superseded: the same calibration as " + a + "\n")) << labels.out;
  EXPECT_TRUE(labels.err.starts_with("kovel: warning: the label \"node-a\" is on 2 reports: " + a + ", " + copy +
                                     "; " + a + " is the one decided\n"))
      << labels.err;
  // Named as the baseline, the label means the report decided.
  const Outcome base = runshell(kovel + " compare --baseline node-a " + copy + " " + a);
  EXPECT_EQ(base.status, 0) << base.err;
  EXPECT_TRUE(figure_lines(base.out)[1].starts_with("node-a ") && contains(figure_lines(base.out)[1], "baseline"))
      << base.out;
}

}  // namespace

// Copies are named once per group, on one line, however many: the output
// grows with the reports, not with their square.
TEST_F(TempDir, CopiesAreNamedOncePerGroup) {
  json base = json::parse(slurp(fixture("node-a.json")));
  std::string files;
  for (int i = 0; i < 40; i++) {
    base["label"] = "c" + std::to_string(i);
    const std::string file = dir + "/c" + std::to_string(i) + ".json";
    std::ofstream(file) << base.dump();
    files += " " + file;
  }
  const Outcome o = runshell(kovel + " compare" + files);
  EXPECT_EQ(o.status, 3) << o.err;
  std::vector<std::string> said;
  for (const std::string& line : lines(o.err))
    if (contains(line, "the same measurements")) said.push_back(line);
  ASSERT_EQ(said.size(), 1u) << o.err;
  EXPECT_TRUE(said[0].starts_with("kovel: warning: the same measurements in 40 reports, marked copies: " + dir +
                                  "/c0.json (\"c0\"), ")) << said[0];
  EXPECT_LT(o.err.size(), 40u * 100);
}
