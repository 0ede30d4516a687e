// A comparison's rows: each verdict recomputed from the report's own data,
// and the outliers among reports of one CPU model.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "kovel/render/render.h"
#include "kovel/report/comparison.h"
#include "kovel/report/model.h"
#include "kovel/report/read.h"
#include "kovel/report/write.h"
#include "kovel/text/escape.h"
#include "kovel/text/join.h"
#include "reportsamples.h"

namespace {

using nlohmann::json;

// What the report's own data imply is shown, however the stated warnings
// were edited.
TEST(Comparison, VerdictRecomputedFromTheReportsOwnData) {
  Report edited = sample_report("edited", {10000, 30000, 20000});
  edited.machine.transparent_hugepages = "always";
  edited.build.sanitizers = true;
  edited.warnings = {{"busy-machine", "stated by the report"}};
  Report honest = sample_report("honest", {20000, 20100, 20200, 20000, 20100, 20200});
  const std::vector<CompareRow> rows = compare_rows({{"e.json", edited}, {"h.json", honest}}, 0);
  EXPECT_EQ(doubt_codes(rows[0], Doubt::Kind::Warning), (std::vector<std::string>{"imprecise", "huge-pages-always", "unoptimised-build",
                                                        "too-few-runs", "busy-machine"}));
  EXPECT_EQ(doubt_codes(rows[0], Doubt::Kind::Warning, true), (std::vector<std::string>{"imprecise", "huge-pages-always", "unoptimised-build",
                                                        "too-few-runs"}));
  EXPECT_EQ(verdict_text(rows[0]),
            "imprecise, huge-pages-always, unoptimised-build, too-few-runs, busy-machine, edited");
  EXPECT_TRUE(doubt_codes(rows[1], Doubt::Kind::Warning).empty());
  EXPECT_TRUE(doubt_codes(rows[1], Doubt::Kind::Warning, true).empty());
  EXPECT_EQ(verdict_text(rows[1]), "stable");
}

// Same CPU model: a median more than 20 % from the group's median is
// marked, in groups of three or more. Models are compared folded, and the
// number of logical CPUs is no part of the group.
TEST(Comparison, OutliersAmongTwins) {
  const auto twins = [](std::vector<std::int32_t> medians,
                         std::function<void(MachineFacts&)> change_last = {}) {
    std::vector<std::pair<std::string, Report>> reports;
    for (std::size_t i = 0; i < medians.size(); i++) {
      Report r = sample_report(std::to_string(i), steady(medians[i]));
      if (change_last && i + 1 == medians.size()) change_last(r.machine);
      reports.emplace_back("t.json", r);
    }
    std::vector<bool> marks;
    for (const CompareRow& row : compare_rows(reports, 0)) marks.push_back(has_mark(row, Mark::Outlier));
    return marks;
  };
  EXPECT_EQ(twins({20000, 20000, 20000, 24000}), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(twins({20000, 20000, 20000, 24001}), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(twins({20000, 20000, 15999}), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(twins({20000, 30000}), (std::vector<bool>{false, false}));  // too few to judge
  // Edits that change how the model reads, or the number of CPUs, keep
  // the report in its group; another model is another group.
  const std::vector<bool> marked{false, false, false, true};
  for (const char* lookalike :
       {"AMD EPYC 7763 64-Core\xe2\x80\x8b Processor", "AMD EPYC 7763\xc2\xa0" "64-Core Processor",
        "AMD EPYC 7763 64-Core Proc\xc2\xad" "e\xe2\x81\xa0ssor", "\xd0\x90MD EPYC 7763 64-Core Processor",
        "AMD EPYC 7763  64-Core Processor ", "AMD EPYC 7763 64-CORE PROCESSOR"}) {
    SCOPED_TRACE(printable(lookalike));
    EXPECT_EQ(twins({20000, 20000, 20000, 28600}, [&](MachineFacts& m) { m.cpu_model = lookalike; }),
              marked);
  }
  for (const std::optional<int> cpus : {std::optional<int>(9), std::optional<int>()})
    EXPECT_EQ(twins({20000, 20000, 20000, 28600}, [&](MachineFacts& m) { m.logical_cpus = cpus; }),
              marked);
  EXPECT_EQ(twins({20000, 20000, 30000}, [](MachineFacts& m) { m.cpu_model = "Other CPU"; }),
            (std::vector<bool>{false, false, false}));
  EXPECT_EQ(twins({20000, 20000, 20000, 30000}, [](MachineFacts& m) { m.cpu_model.reset(); }),
            (std::vector<bool>{false, false, false, false}))
      << "a report with no model is in no group";

  std::vector<std::pair<std::string, Report>> reports;
  for (const std::int32_t m : {20000, 20000, 20000, 30000})
    reports.emplace_back("t.json", sample_report("t" + std::to_string(reports.size()), steady(m)));
  const std::vector<CompareRow> rows = compare_rows(reports, 0);
  EXPECT_EQ(verdict_text(rows[3]), "outlier for its CPU");
}

// How each speed stands against the baseline, from the two medians'
// intervals: the ends are the baseline's low over the row's high and its
// high over the row's low; as fast within 2 % of 1 whichever side, faster
// or slower beyond it, not told apart where the interval holds 1 and
// reaches beyond the margin, unknown for one run.
TEST(Comparison, EachSpeedAgainstTheBaseline) {
  const struct {
    std::vector<std::int32_t> runs;
    double low, high;
    Versus versus;
    const char* word;
  } cases[] = {
      {{19900, 20000, 20000, 20000, 20000, 20100}, 20000.0 / 20100, 20000.0 / 19900, Versus::AsFast, "as fast"},
      {{19700, 19750, 19750, 19750, 19750, 19800}, 20000.0 / 19800, 20000.0 / 19700, Versus::AsFast, "as fast"},
      {{18000, 19000, 20000, 20000, 21000, 22000}, 20000.0 / 22000, 20000.0 / 18000, Versus::NotToldApart,
       "not told apart"},
      {{15000, 15000, 15050, 15050, 15100, 15100}, 20000.0 / 15100, 20000.0 / 15000, Versus::Faster, "faster"},
      {{30000, 30000, 30050, 30050, 30100, 30100}, 20000.0 / 30100, 20000.0 / 30000, Versus::Slower, "slower"},
      {{20000}, 1, 1, Versus::Unknown, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const std::vector<CompareRow> rows =
        compare_rows({{"base.json", sample_report("base", steady(20000))}, {"r.json", sample_report("r", c.runs)}}, 0);
    EXPECT_EQ(rows[0].versus, Versus::Baseline);
    EXPECT_DOUBLE_EQ(rows[0].relative_low, 1);
    EXPECT_DOUBLE_EQ(rows[0].relative_high, 1);
    EXPECT_DOUBLE_EQ(rows[1].relative_low, c.low);
    EXPECT_DOUBLE_EQ(rows[1].relative_high, c.high);
    EXPECT_LE(rows[1].relative_low, rows[1].relative);
    EXPECT_GE(rows[1].relative_high, rows[1].relative);
    EXPECT_EQ(rows[1].versus, c.versus);
    const json j = json::parse(render_json(Comparison{rows, {}, false}))["reports"][1];
    EXPECT_EQ(j["versus_baseline"], c.word);
    EXPECT_EQ(j["as_fast_as_baseline"], c.versus == Versus::AsFast);
    EXPECT_NE(render_csv(Comparison{rows, {}, false}).find("," + std::string(c.word) + ","), std::string::npos);
    EXPECT_NE(render_text(Comparison{rows, {}, false}).find(c.word), std::string::npos);
  }
  // A baseline of one run leaves every other speed unknown.
  const std::vector<CompareRow> rows =
      compare_rows({{"base.json", sample_report("base", {20000})}, {"r.json", sample_report("r", steady(10000))}}, 0);
  EXPECT_EQ(rows[1].versus, Versus::Unknown);
  // What would settle a speed not told apart: more runs on the vaguer one.
  const std::vector<CompareRow> wide = compare_rows(
      {{"base.json", sample_report("base", steady(20000))},
       {"r.json", sample_report("vague", {18000, 19000, 20000, 20000, 21000, 22000})}},
      0);
  EXPECT_NE(render_markdown(Comparison{wide, {}, false})
                .find("**Note:** \"vague\" is not told apart from the baseline: its speed lies between 0.91x and "
                      "1.11x, beyond 2 % either side of as fast; more runs on \"vague\""),
            std::string::npos)
      << render_markdown(Comparison{wide, {}, false});
}

// A report that claims an older format to escape today's rules is judged
// by them wherever its facts allow: six rising runs on 64 CPUs, others
// busy beside them and on the run's own core, written in today's format
// with its warnings taken out, then made version 2 and version 1 without
// the fields those formats lack. Its own version's rules find nothing to
// leave out, so it is not edited; today's find the drift, and the load
// where the format holds it; the busy core cannot be told.
TEST(Comparison, AnOlderFormatIsJudgedByTodaysRules) {
  std::vector<RunRecord> runs = quiet_runs({20000, 20100, 20200, 20300, 20400, 20500});
  for (RunRecord& r : runs) r.others_busy = 0.01, r.sibling_busy = 0.5;
  MachineFacts machine = quiet_machine();
  machine.logical_cpus = 64;
  Report v3 = make_report("rising", "2026-12-15T09:32:30Z", machine, release_build(), runs);
  v3.warnings.clear();
  const json written = json::parse(dump_json(report_json(v3)));
  const auto row_of = [](const json& j) {
    const CheckedReport read = check_report(j.dump());
    EXPECT_TRUE(read.report.has_value()) << read.error;
    return compare_rows({{"r.json", *read.report}}, 0)[0];
  };
  const CompareRow current = row_of(written);
  EXPECT_EQ(doubt_codes(current, Doubt::Kind::Warning, true), (std::vector<std::string>{"drifting", "background-load", "shared-core"}));
  EXPECT_TRUE(has_mark(current, Mark::Edited));

  // Format 2 has the others' load but not the core's; format 1 neither.
  const struct {
    int version;
    std::vector<std::string> newer;
    std::vector<std::string> not_known;
  } formats[] = {{2, {"drifting", "background-load"}, {"shared-core"}},
                 {1, {"drifting"}, {"background-load", "shared-core"}}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.version);
    json older = written;
    written_as(older, f.version);
    const CompareRow row = row_of(older);
    EXPECT_TRUE(doubt_codes(row, Doubt::Kind::Warning, true).empty());
    EXPECT_FALSE(has_mark(row, Mark::Edited));
    EXPECT_EQ(doubt_codes(row, Doubt::Kind::Newer), f.newer);
    const std::vector<std::string> not_known = doubt_codes(row, Doubt::Kind::NotKnown);
    for (const std::string& code : f.not_known)
      EXPECT_NE(std::find(not_known.begin(), not_known.end(), code), not_known.end()) << code;
    EXPECT_EQ(verdict_text(row).find("edited"), std::string::npos) << verdict_text(row);
    EXPECT_NE(verdict_text(row).find("judged by today's rules: " + join(f.newer)), std::string::npos)
        << verdict_text(row);
    const json j = json::parse(render_json(Comparison{{row}, {}, false}))["reports"][0];
    EXPECT_EQ(j["newer_warnings"], json(f.newer));
    EXPECT_NE(std::find(j["not_known_checks"].begin(), j["not_known_checks"].end(), "shared-core"),
              j["not_known_checks"].end());
    EXPECT_EQ(j["format"], f.version);
  }
}

// A genuine version 2 report keeps the verdict it states, marked beside
// what today's rules add.
TEST(Comparison, AGenuineOlderReportKeepsItsVerdict) {
  Report r = sample_report("v2", {20000, 21500, 20500, 20000, 21000, 20200});
  json j = json::parse(dump_json(report_json(r)));
  written_as(j, 2);
  j["warnings"] = {{{"code", "unstable-runs"}, {"message", "the runs differ by 7.5 %"}}};
  const CheckedReport read = check_report(j.dump());
  ASSERT_TRUE(read.report.has_value()) << read.error;
  const CompareRow row = compare_rows({{"v2.json", *read.report}}, 0)[0];
  EXPECT_EQ(doubt_codes(row, Doubt::Kind::Warning), std::vector<std::string>{"unstable-runs"});
  EXPECT_TRUE(doubt_codes(row, Doubt::Kind::Warning, true).empty());
  EXPECT_EQ(verdict_text(row),
            "format 2: shared-core not known, unstable-runs; judged by today's rules: imprecise");

  // A version 2 report that carries the core's load, which its format
  // does not have, was not written by the kovel it names: refused.
  json carrying = j;
  carrying["runs"][2]["sibling_busy"] = 0.5;
  EXPECT_EQ(check_report(carrying.dump()).error,
            "runs[2].sibling_busy: is not a field of format 2 (it came with format 3)");
}

// An honest report of a format without the list of online CPUs, from a
// machine with CPU 3 of 8 offline: its run on CPU 7 of 7 logical CPUs is
// read, and the check that reads the CPUs' numbers is not known.
TEST(Comparison, AnOlderReportOfAMachineWithACpuOfflineIsRead) {
  json j = json::parse(dump_json(report_json(sample_report("offline", steady(20000)))));
  written_as(j, 3);
  j["machine"]["logical_cpus"] = 7;
  j["runs"][0]["cpus"] = {7};
  const CheckedReport read = check_report(j.dump());
  ASSERT_TRUE(read.report.has_value()) << read.error;
  const CompareRow row = compare_rows({{"offline.json", *read.report}}, 0)[0];
  const std::vector<std::string> not_known = doubt_codes(row, Doubt::Kind::NotKnown);
  EXPECT_NE(std::find(not_known.begin(), not_known.end(), "efficiency-cores"), not_known.end());
  // Within the count, it is known.
  j["runs"][0]["cpus"] = {6};
  const CompareRow within = compare_rows({{"within.json", *check_report(j.dump()).report}}, 0)[0];
  const std::vector<std::string> known = doubt_codes(within, Doubt::Kind::NotKnown);
  EXPECT_EQ(std::find(known.begin(), known.end(), "efficiency-cores"), known.end());
}

}  // namespace
