// A comparison's rows: each verdict recomputed from the report's own data,
// and the outliers among reports of one CPU model.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kovel/render/render.h"
#include "kovel/report/comparison.h"
#include "kovel/report/copies.h"
#include "kovel/report/figures.h"
#include "kovel/report/model.h"
#include "kovel/report/read.h"
#include "kovel/report/receipt.h"
#include "kovel/text/digest.h"
#include "kovel/report/write.h"
#include "kovel/text/escape.h"
#include "kovel/text/join.h"
#include "kovel/text/numbers.h"
#include "reportsamples.h"
#include "seededruns.h"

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
  // Two reports of one CPU model are too few to tell an outlier: said.
  EXPECT_EQ(verdict_text(rows[0]),
            "imprecise, huge-pages-always, unoptimised-build, too-few-runs, busy-machine, too few of its CPU model, "
            "edited");
  EXPECT_TRUE(doubt_codes(rows[1], Doubt::Kind::Warning).empty());
  EXPECT_TRUE(doubt_codes(rows[1], Doubt::Kind::Warning, true).empty());
  EXPECT_EQ(verdict_text(rows[1]), "too few of its CPU model");
  EXPECT_EQ(rows[1].decided.decision, Decision::Accepted);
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

// How each speed stands against the baseline: the ratio of the medians
// with the error of each from its order statistics, on the logarithm (six
// runs: the range over 2 z at 1 - 1/64, z = 2.15387; six equal runs half a
// millisecond); one row alone at 95 %. As fast within 2 % of 1 whichever
// side, faster or slower beyond it, not told apart where the interval
// holds 1 and reaches beyond the margin, and too few runs below six on
// either side (the speed itself, no interval).
TEST(Comparison, EachSpeedAgainstTheBaseline) {
  const struct {
    std::vector<std::int32_t> runs;
    double low, high;
    Versus versus;
    const char* word;
  } cases[] = {
      {{19900, 20000, 20000, 20000, 20000, 20100}, 0.995455, 1.004566, Versus::AsFast, "as fast"},
      {{19700, 19750, 19750, 19750, 19750, 19800}, 1.010325, 1.014997, Versus::AsFast, "as fast"},
      {{18000, 19000, 20000, 20000, 21000, 22000}, 0.856826, 1.167098, Versus::NotToldApart, "not told apart"},
      {{15000, 15000, 15050, 15050, 15100, 15100}, 1.322122, 1.335720, Versus::Faster, "faster"},
      {{30000, 30000, 30050, 30050, 30100, 30100}, 0.664, 0.667, Versus::Slower, "slower"},
      {{20000}, 1, 1, Versus::TooFewRuns, "too few runs"},
      {{15000, 15000, 15050, 15050, 15100}, 20000.0 / 15050, 20000.0 / 15050, Versus::TooFewRuns, "too few runs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word + std::string(" of ") + std::to_string(c.runs.size()) + " runs");
    const std::vector<CompareRow> rows =
        compare_rows({{"base.json", sample_report("base", steady(20000))}, {"r.json", sample_report("r", c.runs)}}, 0);
    EXPECT_EQ(rows[0].versus, Versus::Baseline);
    EXPECT_DOUBLE_EQ(rows[0].relative_low, 1);
    EXPECT_DOUBLE_EQ(rows[0].relative_high, 1);
    const double within = c.versus == Versus::Slower ? 0.002 : 1e-5;
    EXPECT_NEAR(rows[1].relative_low, c.low, within);
    EXPECT_NEAR(rows[1].relative_high, c.high, within);
    EXPECT_LE(rows[1].relative_low, rows[1].relative);
    EXPECT_GE(rows[1].relative_high, rows[1].relative);
    EXPECT_EQ(rows[1].versus, c.versus);
    const json j = json::parse(render_json(Comparison{rows, {}, false}));
    const json& row = j["reports"][1];
    EXPECT_EQ(row["versus_baseline"], c.word);
    EXPECT_EQ(row["as_fast_as_baseline"], c.versus == Versus::AsFast);
    // Without a word, neither an interval nor a p-value.
    const bool worded = c.versus != Versus::TooFewRuns;
    EXPECT_EQ(row["relative_low"].is_null(), !worded);
    EXPECT_EQ(row["p_value"].is_null(), !worded);
    if (worded) {
      EXPECT_NEAR(row["relative_low"].get<double>(), rows[1].relative_low, 1e-12);
      EXPECT_NEAR(row["relative_high"].get<double>(), rows[1].relative_high, 1e-12);
    } else {
      EXPECT_TRUE(row["relative_high"].is_null());
    }
    EXPECT_EQ(j["words"]["rows_judged"], worded ? 1 : 0);
    EXPECT_NE(render_csv(Comparison{rows, {}, false}).find("," + std::string(c.word) + ","), std::string::npos);
    EXPECT_NE(render_text(Comparison{rows, {}, false}).find(c.word), std::string::npos);
  }
  // Against other baselines, at the margin's ends. A machine 2 % slower or
  // faster than a steady baseline, both known to ±0.005 %, is told apart:
  // its interval reaches beyond the margin. Runs that hold the baseline's
  // median are not told apart from it; half of them 1,000 ms slower, each
  // unlike the one before it, put the median 2.5 % slower, beyond chance;
  // the same runs in two stretches, each run like the one before it, tell
  // the median less surely (twice as wide an error), and are not told
  // apart.
  const struct {
    std::vector<std::int32_t> base, runs;
    Versus versus;
  } ends[] = {
      {steady(19600), steady(20000), Versus::Slower},
      {steady(20400), steady(20000), Versus::Faster},
      {steady(20000), {19000, 19000, 20000, 20000, 20000, 20000}, Versus::NotToldApart},
      {steady(20000), {20000, 21000, 20000, 21000, 20000, 21000}, Versus::Slower},
      {steady(20000), {20000, 20000, 20000, 21000, 21000, 21000}, Versus::NotToldApart},
  };
  for (const auto& c : ends) {
    const std::vector<CompareRow> rows =
        compare_rows({{"base.json", sample_report("base", c.base)}, {"r.json", sample_report("r", c.runs)}}, 0);
    EXPECT_EQ(rows[1].versus, c.versus) << ::testing::PrintToString(c.base) << " against "
                                        << ::testing::PrintToString(c.runs);
    EXPECT_LE(rows[1].relative_low, rows[1].relative);
    EXPECT_GE(rows[1].relative_high, rows[1].relative);
  }
  // A baseline of five runs leaves every other speed without a word.
  const std::vector<CompareRow> rows = compare_rows(
      {{"base.json", sample_report("base", {20000, 20000, 20000, 20000, 20000})}, {"r.json", sample_report("r", steady(10000))}}, 0);
  EXPECT_EQ(rows[1].versus, Versus::TooFewRuns);
  // What would settle a speed not told apart: more runs on the vaguer one;
  // where that is the baseline, it says that every row holds its error.
  const std::vector<CompareRow> wide = compare_rows(
      {{"base.json", sample_report("base", steady(20000))},
       {"r.json", sample_report("vague", {18000, 19000, 20000, 20000, 21000, 22000})}},
      0);
  EXPECT_NE(render_markdown(Comparison{wide, {}, false})
                .find("**Note:** \"vague\" is not told apart from the baseline: its speed lies between 0.86x and "
                      "1.17x, beyond 2 % either side of as fast; more runs on \"vague\" (its median is known to "),
            std::string::npos)
      << render_markdown(Comparison{wide, {}, false});
  std::vector<CompareRow> swapped = wide;
  set_baseline(swapped, 1);
  EXPECT_TRUE(render_text(Comparison{swapped, {}, false}).find("more runs on the baseline \"vague\"") != std::string::npos)
      << render_text(Comparison{swapped, {}, false});
}

// An interval's ends in the note show why the word was chosen: an end just
// beyond the margin keeps the digits that put it there, with the margin
// the organiser chose; an interval within the margin whose median is not
// known within it says that as fast needs both.
TEST(Comparison, TheNoteShowsWhyAnEndIsBeyondTheMargin) {
  // Twelve runs about 20,000 ms, up to `w` ms either side, in an order that
  // neither trends nor clusters (so that nothing widens them).
  const auto twelve = [](int w) {
    std::vector<std::int32_t> out;
    for (const int tenths : {0, 10, -3, 8, -6, 5, -9, 3, -10, 6, -5, 9}) out.push_back(20000 + tenths * w / 10);
    return out;
  };
  // Both medians known within the margin, the ratio's interval reaching
  // just beyond it: 1.0200016, 1.0200900 and 1.0300274.
  for (const auto& [margin, base_w, row_w, shown] :
       {std::tuple{0.02, 484, 533, "1.020002x"}, std::tuple{0.02, 487, 532, "1.0201x"},
        std::tuple{0.03, 722, 799, "1.03003x"}}) {
    SCOPED_TRACE(shown);
    const std::vector<CompareRow> rows = compare_rows(
        {{"base.json", sample_report("base", twelve(base_w))}, {"r.json", sample_report("r", twelve(row_w))}}, 0, margin);
    Comparison c{rows, {}, false};
    c.margin = margin;
    ASSERT_EQ(rows[1].versus, Versus::NotToldApart) << rows[1].relative_low << " " << rows[1].relative_high;
    EXPECT_NE(render_markdown(c).find(std::string(" and ") + shown + ", beyond " + (margin == 0.02 ? "2 %" : "3 %") +
                                      " either side of as fast; more runs"),
              std::string::npos)
        << render_markdown(c);
  }
  // Five runs of 20,000 ms and one of 20,900: the ratio's interval lies
  // within 2 %, but the median is known to 4.5 % only.
  const std::vector<CompareRow> rows =
      compare_rows({{"base.json", sample_report("base", steady(20000))},
                    {"r.json", sample_report("r", {20000, 20000, 20900, 20000, 20000, 20000})}},
                   0);
  ASSERT_EQ(rows[1].versus, Versus::NotToldApart);
  EXPECT_NE(render_markdown(Comparison{rows, {}, false})
                .find("within 2 % either side of as fast, but as fast needs both medians known within it; more runs "
                      "on \"r\" (its median is known to \u00b14.5 %) would settle it"),
            std::string::npos)
      << render_markdown(Comparison{rows, {}, false});
}

// Seeded run times: `n` runs of a machine `speed` times as fast as one of
// 20,000 ms, with noise `cv`, normal or skewed (log-normal).
struct Machines {
  std::mt19937 random;
  std::normal_distribution<double> normal{0.0, 1.0};
  bool skewed = false;
  std::vector<std::int32_t> runs(int n, double cv, double speed) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < n; i++) {
      const double z = normal(random);
      out.push_back(std::int32_t(std::lround(20000 / speed * (skewed ? std::exp(cv * z) : 1 + cv * z))));
    }
    return out;
  }
};

bool told_apart(const CompareRow& r) { return r.versus == Versus::Faster || r.versus == Versus::Slower; }

// One row's interval holds the true ratio at least 95 times in 100: its
// error widened only where the runs resemble their neighbours, read against
// Student's t of both run counts. 2,000 seeded pairs each of 6, 12 and 30
// runs against 6 and 12, noise of 0.5 % and 5 %, normal and skewed: 95 in
// 100 or more of all, and each within what 2,000 pairs can tell (20,000
// pairs each found 95.3 to 96.0).
TEST(Comparison, ASpeedsIntervalHoldsItsRatio) {
  Machines m{std::mt19937(300)};
  int pairs = 0, held_in_all = 0;
  for (const bool skewed : {false, true})
    for (const double cv : {0.005, 0.05})
      for (const int base_runs : {6, 12, 30})
        for (const int row_runs : {6, 12}) {
          SCOPED_TRACE(std::to_string(base_runs) + " and " + std::to_string(row_runs) + " runs, noise " +
                       std::to_string(cv) + (skewed ? " skewed" : " normal"));
          m.skewed = skewed;
          int held = 0;
          for (int i = 0; i < 2000; i++) {
            std::vector<CompareRow> rows = {row_of(m.runs(base_runs, cv, 1)), row_of(m.runs(row_runs, cv, 1.1))};
            set_baseline(rows, 0);
            held += rows[1].relative_low <= 1.1 && 1.1 <= rows[1].relative_high;
          }
          EXPECT_GE(held, 1880) << "of 2,000";
          pairs += 2000, held_in_all += held;
        }
  EXPECT_GE(held_in_all, pairs * 95 / 100) << "of " << pairs;
}

// Where runs resembled their neighbours, every output says their interval
// was drawn wider, and why: calibrate's and show's line of the interval,
// imprecise's message, compare's notes and its JSON.
TEST(Comparison, EveryOutputSaysWhenAnIntervalIsWidened) {
  const Report line = sample_report("line", {20000, 20100, 20200, 20300, 20400, 20500});  // r = 0.5: twice as wide
  EXPECT_EQ(line.summary.interval.widened, 2);
  EXPECT_NE(interval_text(line).find("(95 % interval 19,750\u201320,750 ms, drawn 2.00 times as wide for runs that "
                                     "resembled their neighbours (lag-one rank correlation 0.50))"),
            std::string::npos)
      << interval_text(line);
  EXPECT_NE(calibrate_text(line, std::nullopt).find("drawn 2.00 times"), std::string::npos);
  ASSERT_FALSE(line.warnings.empty());
  EXPECT_EQ(line.warnings[0].code, "imprecise");
  EXPECT_NE(line.warnings[0].message.find("19,750 to 20,750 ms, drawn 2.00 times as wide for runs that resembled"),
            std::string::npos)
      << line.warnings[0].message;
  const Report zigzag = sample_report("zigzag", {20000, 20500, 20100, 20400, 20200, 20300});
  EXPECT_NE(interval_text(zigzag).find("for runs that vary independently"), std::string::npos);
  const Comparison c{compare_rows({{"zigzag.json", zigzag}, {"line.json", line}}, 0), {}, false};
  EXPECT_NE(render_text(c).find("note: the runs of \"line\" resembled their neighbours"),
            std::string::npos)
      << render_text(c);
  const json j = json::parse(render_json(c));
  EXPECT_EQ(j["reports"][0]["interval_widened"], 1);
  EXPECT_EQ(j["reports"][1]["interval_widened"], 2);
}

// The figures the words are read from. Price and Bonett's error of 16 runs
// comes from their 5th and 12th (c = round(8.5 - 4) = 5, the rounding of
// a half up), at the z of that interval's coverage, 1 - 2 * 2517/65536;
// runs all alike have the error of a run's resolution, half a ms over the
// median. Benjamini and Hochberg's rule tells all four of p = 0.001, 0.002,
// 0.03 and 0.045 apart (the largest i with p(i) <= 0.05 i / 4), where
// Bonferroni's would tell two.
TEST(Comparison, TheFiguresTheWordsAreReadFrom) {
  std::vector<std::int32_t> sixteen;
  for (int k = 0; k < 16; k++) sixteen.push_back(20000 + 10 * (k % 2 == 0 ? k / 2 : 15 - k / 2));  // zigzag: not widened
  ASSERT_EQ(dependence_of(sixteen).widened, 1);
  const LogMedian m = log_median(sixteen);
  const double z = normal_quantile_upper(2517.0 / 65536);
  EXPECT_NEAR(m.error, (std::log(20110.0) - std::log(20040.0)) / (2 * z), 1e-15);
  EXPECT_NEAR(m.value, std::log(20075.0), 1e-15);
  EXPECT_EQ(m.runs, 16u);
  EXPECT_DOUBLE_EQ(log_median(std::vector<std::int32_t>(12, 20000)).error, 0.5 / 20000);
  std::vector<CompareRow> rows(5);
  rows[0].baseline = true;
  const double p[] = {0.045, 0.001, 0.03, 0.002};
  for (int i = 0; i < 4; i++) rows[i + 1].p_value = p[i];
  const Words w = words_of(rows);
  EXPECT_EQ(w.judged, 4u);
  EXPECT_EQ(w.told, 4u);
  EXPECT_DOUBLE_EQ(w.confidence, 1 - 0.05 * 4 / 4);
  EXPECT_EQ(rejected_by_step_up({0.06, 0.001, 0.04, 0.002}, 0.05), 2u);  // 0.04 > 0.05 * 3 / 4, 0.06 > 0.05
}

// The reference a ratio of two medians is read against is right in its
// tail, where a table of hundreds of rows reads it. The table of each count
// of runs (kovel-generate reference): the median's distance from the true
// one over its widened error passes its t at 1 in 1,000 about 1 in 1,000
// times (100,000 seeded medians each of 6, 12 and 30 runs, normal noise).
// Two equal machines give a p-value below 1 in 1,000 at most 1 in 1,000
// times, and below 1 in 100 at most 1 in 100, whichever side has more runs
// (100,000 pairs each; the simulation of every pair from 6 to 60 found the
// chance below 1 in 6,000 at most the nominal's).
TEST(Comparison, TheRatiosReferenceIsRightInItsTail) {
  std::mt19937 random(6000);
  std::normal_distribution<double> normal(0.0, 1.0);
  const auto runs = [&](int n) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < n; i++) out.push_back(std::int32_t(std::lround(20000 * (1 + 0.01 * normal(random)))));
    return out;
  };
  for (const int n : {6, 12, 30}) {
    SCOPED_TRACE(std::to_string(n) + " runs");
    const MedianErrorTail tail = median_error_tail(n);
    EXPECT_EQ(tail.runs, n);
    const double beyond = tail.scale * student_t_quantile_upper(0.0005, tail.degrees);
    int passed = 0;
    for (int i = 0; i < 100000; i++) {
      const LogMedian m = log_median(runs(n));
      passed += std::fabs(m.value - std::log(20000.0)) / m.error > beyond;
    }
    EXPECT_GE(passed, 70);
    EXPECT_LE(passed, 130);
  }
  for (const auto& [base_runs, row_runs] : {std::pair{12, 12}, std::pair{60, 6}, std::pair{6, 60}}) {
    SCOPED_TRACE(std::to_string(base_runs) + " against " + std::to_string(row_runs) + " runs");
    int below_thousandth = 0, below_hundredth = 0;
    for (int i = 0; i < 100000; i++) {
      const double p = ratio_test(log_median(runs(base_runs)), log_median(runs(row_runs))).p_value();
      below_thousandth += p < 0.001, below_hundredth += p < 0.01;
    }
    EXPECT_LE(below_thousandth, 100);
    EXPECT_LE(below_hundredth, 1000);
  }
}

// Tables of 300 machines as fast as the baseline carry a false faster or
// slower at most 5 in 100 times, whatever the run counts on either side:
// 125 seeded tables each with baselines of 6, 12, 24 and 60 runs, rows of 6
// and 12, at 1 % noise, the baseline's error shared by every row (a
// simulation of 400 tables for each of 256 pairs of counts from 6 to 60
// found 1.6 in 100 on average, 4.3 at most). Before the reference of both
// run counts (the normal's), 12 runs either side gave 5 to 7, a baseline of
// 24 runs 12, rows of 6 against a baseline of 60 runs 20. Where half the
// machines are 10 % faster, the false words among those said stay below 5
// in 100.
TEST(Comparison, TablesOfEqualMachinesCarryFewFalseWords) {
  Machines m{std::mt19937(20261219)};
  int tables = 0, with_a_false_word = 0;
  for (const int base_runs : {6, 12, 24, 60})
    for (const int row_runs : {6, 12}) {
      int here = 0;
      for (int t = 0; t < 125; t++) {
        std::vector<CompareRow> equal = {row_of(m.runs(base_runs, 0.01, 1))};
        for (int i = 0; i < 300; i++) equal.push_back(row_of(m.runs(row_runs, 0.01, 1)));
        set_baseline(equal, 0);
        here += std::any_of(equal.begin(), equal.end(), told_apart);
      }
      EXPECT_LE(here, 8) << "of 125 tables, baseline " << base_runs << " runs, rows " << row_runs;
      tables += 125, with_a_false_word += here;
    }
  EXPECT_LE(with_a_false_word, tables / 20) << "of " << tables;
  double false_shares = 0;
  for (int t = 0; t < 50; t++) {
    std::vector<CompareRow> mixed = {row_of(m.runs(12, 0.05, 1))};
    for (int i = 0; i < 300; i++) mixed.push_back(row_of(m.runs(12, 0.05, i % 2 ? 1.1 : 1)));
    set_baseline(mixed, 0);
    int said = 0, false_words = 0;
    for (std::size_t i = 1; i < mixed.size(); i++)
      if (told_apart(mixed[i])) said++, false_words += i % 2 == 1;  // rows 1, 3, ... are the equal machines
    false_shares += said ? double(false_words) / said : 0;
  }
  EXPECT_LT(false_shares / 50, 0.05);
}

// The words keep their power and say as fast only where it holds: a
// machine 3 % slower than the baseline, both of 12 runs at 1 % noise, is
// told slower 99.8 times in 100 (2,000 seeded pairs; 99.9 before); of
// machines whose true speeds lie evenly over 0.96 to 1.04, one beyond the
// margin of 2 % is called as fast at most 2 in 1,000 times, and of the rows
// called as fast 99 in 100 are within it (20 seeded tables of 300, 12
// runs, 1 % noise). As fast needs both medians known within half the
// margin: against a baseline whose runs vary by 3 %, it is seldom said at
// all (a simulation of 60,000 such rows found none).
TEST(Comparison, ASlowerMachineIsToldAndAsFastHolds) {
  Machines m{std::mt19937(1219)};
  int slower = 0;
  for (int i = 0; i < 2000; i++) {
    std::vector<CompareRow> rows = {row_of(m.runs(12, 0.01, 1)), row_of(m.runs(12, 0.01, 1 / 1.03))};
    set_baseline(rows, 0);
    slower += rows[1].versus == Versus::Slower;
  }
  EXPECT_GE(slower, 1990) << "of 2,000";
  std::uniform_real_distribution<double> spread(0.96, 1.04);
  for (const double base_cv : {0.01, 0.03}) {
    int said = 0, right = 0, beyond = 0, beyond_said = 0;
    for (int t = 0; t < 20; t++) {
      std::vector<double> speeds(300);
      std::vector<CompareRow> rows = {row_of(m.runs(12, base_cv, 1))};
      for (double& s : speeds) rows.push_back(row_of(m.runs(12, 0.01, s = spread(m.random))));
      set_baseline(rows, 0);
      for (std::size_t i = 0; i < speeds.size(); i++) {
        const bool within = std::fabs(speeds[i] - 1) <= DEFAULT_MARGIN, as_fast = rows[i + 1].versus == Versus::AsFast;
        said += as_fast, right += as_fast && within, beyond += !within, beyond_said += as_fast && !within;
      }
    }
    SCOPED_TRACE("the baseline's noise " + std::to_string(base_cv));
    EXPECT_LE(beyond_said, beyond / 500);
    EXPECT_GE(right, said * 98 / 100);
    if (base_cv == 0.01) {
      EXPECT_GE(said, 100) << "of 6,000 rows";
    } else {
      EXPECT_LE(said, 10) << "of 6,000 rows";
    }
  }
}

// The words in a table of many, as compare.md states them, by seeded
// simulation at 1 % noise. A machine 3 % slower, both of 12 runs: among 299
// machines of which half are as slow, each slow one is told slower 99 times
// in 100 (20 tables); alone among 299 as fast as the baseline, 70 (200
// tables; 2,000 found 62), and 79 against a baseline of 24 runs (2,000: 76),
// the longer baseline narrowing every row. Where every machine's runs depend
// on the one before them at 0.5, tables of 300 equal machines at 12 runs
// either side carry a false faster or slower 15 times in 100 (200 tables;
// 2,000 found 17; 61 before the widened errors and the reference of both run
// counts).
TEST(Comparison, TheWordsInATableOfMany) {
  Machines m{std::mt19937(2026)};
  // The share of the slower machines told slower: one in each table, or
  // every other row.
  const auto slower_told = [&](int base_runs, int tables, bool half_slow) {
    int slow = 0, told = 0;
    for (int t = 0; t < tables; t++) {
      std::vector<CompareRow> rows = {row_of(m.runs(base_runs, 0.01, 1))};
      for (int i = 0; i < 299; i++) rows.push_back(row_of(m.runs(12, 0.01, i % 2 || (!half_slow && i) ? 1 : 1 / 1.03)));
      set_baseline(rows, 0);
      for (int i = 0; i < 299; i++)
        if (i % 2 == 0 && (half_slow || i == 0)) slow++, told += rows[i + 1].versus == Versus::Slower;
    }
    return double(told) / slow;
  };
  EXPECT_GE(slower_told(12, 20, true), 0.97);
  const double alone = slower_told(12, 200, false), longer_baseline = slower_told(24, 200, false);
  EXPECT_GE(alone, 0.5);
  EXPECT_GT(longer_baseline, alone);
  SeededRuns seeded(61);
  const Noise dependent{Noise::Kind::Dependent, 0.5};
  int with_a_false_word = 0;
  for (int t = 0; t < 200; t++) {
    std::vector<CompareRow> equal;
    for (int i = 0; i < 301; i++) equal.push_back(row_of(seeded.runs(dependent, 0.01, 12)));
    set_baseline(equal, 0);
    with_a_false_word += std::any_of(equal.begin(), equal.end(), told_apart);
  }
  EXPECT_LE(with_a_false_word, 50) << "of 200 tables";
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
  // Today's interval is widened twice for runs in such a line, and the
  // median known to 2.5 % only.
  EXPECT_EQ(doubt_codes(current, Doubt::Kind::Warning, true),
            (std::vector<std::string>{"imprecise", "drifting", "background-load", "shared-core"}));
  EXPECT_TRUE(has_mark(current, Mark::Edited));

  // Format 2 has the others' load but not the core's; format 1 neither.
  const struct {
    int version;
    std::vector<std::string> newer;
    std::vector<std::string> not_known;
  } formats[] = {{2, {"imprecise", "drifting", "background-load"}, {"shared-core"}},
                 {1, {"imprecise", "drifting"}, {"background-load", "shared-core"}}};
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
            "format 2: shared-core not known, unstable-runs, too few of its CPU model; judged by today's rules: "
            "imprecise");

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

namespace {

// A report started at another time, its runs measured anew.
Report calibrated_at(const std::string& label, std::vector<std::int32_t> msecs, const std::string& started) {
  Report r = sample_report(label, std::move(msecs));
  r.started = started;
  for (RunRecord& run : r.runs) run.involuntary_switches = *run.involuntary_switches + 1;
  return r;
}

const CompareRow& row_of(const std::vector<CompareRow>& rows, const std::string& file) {
  return *std::find_if(rows.begin(), rows.end(), [&](const CompareRow& r) { return r.file == file; });
}

}  // namespace

// Each report decided by the policy: the heaviest decision its doubts ask
// for, the reasons from those doubts, and limits granted only where it is
// accepted; a doubtful report never more time than its median gives.
TEST(Decisions, TheDefaultPolicyDecidesByTheDoubts) {
  Report hot = sample_report("hot", steady(20000));
  hot.machine.transparent_hugepages = "always";  // mendable: calibrate again
  hot.warnings = {{"huge-pages-always", "stated"}};
  Report noisy = sample_report("noisy", {19000, 20000, 21000, 22000, 20500, 19500, 21500, 20200});
  Report hidden = sample_report("hidden", steady(20000));
  hidden.build.sanitizers = true;  // its warning left out: edited
  const std::vector<CompareRow> rows = compare_rows({{"clean.json", sample_report("clean", steady(20000))},
                                                     {"hot.json", hot},
                                                     {"noisy.json", noisy},
                                                     {"hidden.json", hidden}},
                                                    0);
  const struct {
    const char* file;
    Decision decision;
    std::optional<Granted> granted;
    const char* reason;  // the start of the first reason
  } cases[] = {
      {"clean.json", Decision::Accepted, Granted::Median, nullptr},
      {"hot.json", Decision::CalibrateAgain, std::nullopt, "huge-pages-always: "},
      {"noisy.json", Decision::AcceptedWithDoubts, Granted::Fastest, "imprecise: "},
      {"hidden.json", Decision::Refused, std::nullopt, "edited: The report was changed after kovel wrote it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const CompareRow& row = row_of(rows, c.file);
    EXPECT_EQ(row.decided.decision, c.decision) << decision_words(row.decided.decision);
    EXPECT_EQ(row.decided.granted, c.granted);
    EXPECT_EQ(granted_limits(row).has_value(), c.granted.has_value());
    if (c.reason) {
      ASSERT_FALSE(row.decided.reasons.empty());
      EXPECT_TRUE(row.decided.reasons[0].starts_with(c.reason)) << row.decided.reasons[0];
    } else {
      EXPECT_TRUE(row.decided.reasons.empty());
    }
  }
  // The imprecise report is granted its interval's fast end, shorter than
  // its median's limits.
  const CompareRow& doubtful = row_of(rows, "noisy.json");
  EXPECT_EQ(doubtful.decided.granted_ms, doubtful.report.summary.interval.low);
  EXPECT_LT(granted_limits(doubtful)->back().seconds, doubtful.report.limits.back().seconds);
  EXPECT_TRUE(needs_action(row_of(rows, "hot.json").decided.decision));
  EXPECT_FALSE(needs_action(doubtful.decided.decision));

  // An organiser's policy: the huge pages accepted with doubts, doubtful
  // reports granted their median, nothing calibrated before 2027.
  Policy policy;
  policy.decisions["huge-pages-always"] = Decision::AcceptedWithDoubts;
  policy.doubtful = Granted::Median;
  policy.oldest = "2027-01-01T00:00:00Z";
  const std::vector<CompareRow> strict =
      compare_rows({{"hot.json", hot}, {"noisy.json", noisy}}, 0, DEFAULT_MARGIN, policy);
  for (const CompareRow& row : strict) {
    EXPECT_EQ(row.decided.decision, Decision::CalibrateAgain) << row.file;
    EXPECT_EQ(row.decided.reasons.back(),
              "calibrated at 2026-12-15T09:32:30Z, before the oldest calibration accepted (2027-01-01T00:00:00Z)");
  }
  policy.oldest.reset();
  const std::vector<CompareRow> lenient =
      compare_rows({{"hot.json", hot}, {"noisy.json", noisy}}, 0, DEFAULT_MARGIN, policy);
  EXPECT_EQ(lenient[0].decided.decision, Decision::AcceptedWithDoubts);
  EXPECT_EQ(lenient[1].decided.granted_ms, noisy.summary.median);
}

// A copy is the same runs under another label, whatever it is called: both
// are asked to calibrate afresh, as which came first cannot be told, and
// neither's reasons name the other. The same report under a label that
// folds alike was sent again. A second calibration under a label
// supersedes the first, which is listed, not hidden. Neither moves the
// default baseline, nor does a doubtful report.
TEST(Decisions, CopiesAndRerunsAreFoundAndMoveNoBaseline) {
  const Report first = sample_report("contestant-001", steady(20000));
  Report copied = first;
  copied.label = "contestant-301";
  const Report again = calibrated_at("contestant-001", steady(20100), "2026-12-16T08:00:00Z");
  const std::vector<ReportFile> honest = {{"001.json", first}, {"002.json", sample_report("contestant-002", steady(21000))}};
  const std::size_t base = find_baseline(compare_rows(honest, 0), std::nullopt).index;
  EXPECT_EQ(base, 0u);

  std::vector<ReportFile> with_copy = honest;
  with_copy.push_back({"301.json", copied});
  const std::vector<CompareRow> copies = compare_rows(with_copy, 0);
  for (const char* file : {"001.json", "301.json"}) {
    const CompareRow& row = row_of(copies, file);
    EXPECT_TRUE(has_mark(row, Mark::Copy)) << file;
    EXPECT_EQ(row.decided.decision, Decision::CalibrateAgain) << file;
    EXPECT_EQ(row.copy_group, std::optional<std::size_t>(1));
    for (const std::string& reason : row.decided.reasons)
      for (const char* other : {"contestant-", ".json"}) EXPECT_EQ(reason.find(other), std::string::npos) << reason;
  }
  EXPECT_EQ(row_of(copies, "002.json").decided.decision, Decision::Accepted);
  Report resent = first;
  resent.label = "Contestant-001";
  const std::vector<CompareRow> twice = compare_rows({{"001.json", first}, {"001b.json", resent}}, 0);
  EXPECT_FALSE(has_mark(twice[1], Mark::Copy));
  EXPECT_EQ(twice[1].doubts, std::vector<Doubt>{Doubt::marked(Mark::Superseded, "the same calibration as 001.json")});

  // The re-run, given before or after the first calibration.
  for (const bool newer_first : {false, true}) {
    std::vector<ReportFile> reruns = honest;
    reruns.insert(newer_first ? reruns.begin() : reruns.end(), {"001-again.json", again});
    reruns.push_back({"doubtful.json", sample_report("doubtful", {19000, 20000, 21000, 22000, 20500, 19500, 21500})});
    const std::vector<CompareRow> rows = compare_rows(reruns, 0);
    EXPECT_EQ(row_of(rows, "001-again.json").decided.decision, Decision::Accepted);
    EXPECT_EQ(row_of(rows, "001.json").decided.decision, Decision::Superseded);
    EXPECT_EQ(row_of(rows, "001.json").doubts,
              std::vector<Doubt>{Doubt::marked(Mark::Superseded, "calibrated again: 001-again.json, started "
                                                                 "2026-12-16T08:00:00Z")});
    EXPECT_EQ(rows[find_baseline(rows, std::nullopt).index].report.label, "contestant-001");
    // By its label, the baseline is the calibration decided.
    const Baseline named = find_baseline(rows, std::string("contestant-001"));
    ASSERT_EQ(named.found, Baseline::Found::One);
    EXPECT_EQ(rows[named.index].file, "001-again.json");
  }
}

// A receipt's JSON reads back as it was written, and is refused, naming
// the field, where it was changed since or holds what kovel never writes;
// the limit for a number of nurses comes from it only for the calibration
// it was written for, and only where the decision grants limits.
TEST(Receipts, ReadBackOrRefusedNamingTheField) {
  const Report report = sample_report("node-a", steady(21000));
  const Receipt accepted{.label = "node-a", .file = "node-a.json", .started = report.started, .policy = "default",
                         .decision = Decision::AcceptedWithDoubts, .reasons = {"imprecise: why"},
                         .granted_from = Granted::FastEnd, .granted_ms = 21000, .granted_limits = limits_for(21000),
                         .next = "Run your solver.", .replaces = {{"old.json", "2026-12-01T00:00:00Z"}}};
  const std::string written = receipt_json(accepted);
  const auto read = read_receipt(written);
  ASSERT_TRUE(std::holds_alternative<Receipt>(read)) << std::get<std::string>(read);
  EXPECT_EQ(std::get<Receipt>(read), accepted);
  EXPECT_EQ(std::get<double>(granted_seconds(std::get<Receipt>(read), report, 120)), 410.13);

  // An edit, restamped or not.
  const auto edited = [&](const std::function<void(Document&)>& edit, bool restamp) {
    Document d = Document::parse(written);
    d.erase("digest");
    edit(d);
    return restamp ? with_digest(dump_json(d), DigestForm::Member) : dump_json(d) + "\n";
  };
  std::string longer = written;
  longer.replace(longer.find("410.13"), 6, "510.13");
  const struct {
    std::string text, says;
  } refused[] = {
      {longer, "changed since kovel compare wrote it (its digest no longer matches its text)"},
      {edited([](Document&) {}, false), "digest: missing, or not where kovel writes it"},
      {edited([](Document& d) { d["version"] = 1; }, true), "version 1: written by an older kovel, without the digest"},
      {edited([](Document& d) { d["version"] = 3; }, true), "version 3: written by a newer kovel"},
      {edited([](Document& d) { d["format"] = "kovel-report"; }, true), "not the JSON of a receipt that kovel compare wrote"},
      {edited([](Document& d) { d["extra"] = true; }, true), "extra: not a field of a receipt"},
      {edited([](Document& d) { d.erase("next"); }, true), "next: missing"},
      {edited([](Document& d) { d["decision"] = "accepted, mostly"; }, true),
       "decision: \"accepted, mostly\" is not a decision kovel writes on a receipt"},
      {edited([](Document& d) { d["decision"] = "superseded"; }, true), "decision: \"superseded\" is not a decision"},
      {edited([](Document& d) { d["granted_from"] = "generous"; }, true), "granted_from: \"generous\" is not a figure"},
      {edited([](Document& d) { d["granted_limits"][6]["seconds"] = 1000; }, true),
       "granted_limits[6].seconds: 1000 does not follow from granted_ms (21000 ms gives 410.13)"},
      {edited([](Document& d) { d["granted_limits"][0]["low"] = 1; }, true), "granted_limits[0].low: not a field of a receipt"},
      {edited([](Document& d) { d["decision"] = "calibrate again"; }, true),
       "granted_from: must be null, as the decision \"calibrate again\" grants no limits"},
      {edited([](Document& d) { d["started"] = "yesterday"; }, true), "started: \"yesterday\" is not a UTC time"},
      {edited([](Document& d) { d["replaces"][0]["by"] = "x"; }, true), "replaces[0].by: not a field of a receipt"},
      {"{\"format\":\"kovel-receipt\"", "not JSON: "},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    const auto r = read_receipt(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_TRUE(std::get<std::string>(r).starts_with(c.says)) << std::get<std::string>(r);
  }

  // The limit: only for its own calibration, by label and start, and
  // where limits are granted.
  Report later = report;
  later.started = "2026-12-16T08:00:00Z";
  Report other = report;
  other.label = "node-b";
  Receipt none = accepted;
  none.decision = Decision::CalibrateAgain;
  none.granted_from.reset();
  none.granted_limits.clear();
  none.next = "Calibrate again.";
  const struct {
    const Receipt* receipt;
    const Report* report;
    int nurses;
    std::string says;
  } no_limit[] = {
      {&accepted, &later, 120, "the receipt is for the calibration of \"node-a\" started 2026-12-15T09:32:30Z, not the "
                               "report's (\"node-a\", started 2026-12-16T08:00:00Z)"},
      {&accepted, &other, 120, "the receipt is for the calibration of \"node-a\""},
      {&accepted, &report, 35, "the receipt grants no limit for 35 nurses"},
      {&none, &report, 120, "no limits are granted (the decision: calibrate again); Calibrate again."},
  };
  for (const auto& c : no_limit) {
    const auto granted = granted_seconds(*c.receipt, *c.report, c.nurses);
    ASSERT_TRUE(std::holds_alternative<std::string>(granted)) << c.says;
    EXPECT_TRUE(std::get<std::string>(granted).starts_with(c.says)) << std::get<std::string>(granted);
  }
}

// A report of `n` runs near `ms`, each run's time, switches and probes
// drawn from `rng`, as an honest calibration of `format` writes them (the
// probes from format 4, the other programs' share of the CPUs from 2).
Report drawn_report(std::mt19937_64& rng, const std::string& label, double ms, std::size_t n, int format,
                    double spread = 0.01) {
  std::normal_distribution<double> noise(0, spread);
  std::poisson_distribution<int> switches(12);
  std::uniform_int_distribution<int> wall(1, 5);
  std::uniform_real_distribution<double> busy(0, 0.05);
  Report r;
  r.label = label;
  r.version = format;
  // The probes' CPU nanoseconds over their steps, as calibrate divides them.
  std::normal_distribution<double> probe_noise(0, 0.02);
  const auto probe = [&](double ns, double steps) { return std::round(ns * (1 + probe_noise(rng)) * steps) / steps; };
  for (std::size_t i = 0; i < n; i++) {
    RunRecord run;
    run.msecs = static_cast<std::int32_t>(std::lround(ms * (1 + noise(rng))));
    run.wall_ms = run.msecs + wall(rng);
    run.involuntary_switches = switches(rng);
    run.steal_ms = 0;
    if (format >= 2) run.others_busy = busy(rng);
    if (format >= 4) {
      run.memory_before_ns = probe(180, 1e5), run.memory_after_ns = probe(180, 1e5);
      run.clock_before_ns = probe(1.2, 1e6), run.clock_after_ns = probe(1.2, 1e6);
    }
    r.runs.push_back(run);
  }
  return r;
}

// What an editor changes in a report to pass off its runs as another's:
// each is still the same measurements, found whichever report comes first;
// and what keeps two honest reports apart.
TEST(Copies, EditsDoNotHideACopy) {
  std::mt19937_64 rng(7);
  const Report original = drawn_report(rng, "c001", 20000, 9, REPORT_VERSION);
  const Report old = drawn_report(rng, "c002", 20000, 9, 1);
  const auto edited = [](Report r, const std::function<void(Report&)>& edit) {
    r.label = "c901";
    edit(r);
    return r;
  };
  // The runs as an older format writes them, no figure changed.
  const auto relabelled = [&](int format) {
    return edited(original, [format](Report& r) {
      r.version = format;
      for (RunRecord& run : r.runs) {
        run.memory_before_ns = run.memory_after_ns = run.clock_before_ns = run.clock_after_ns = std::nullopt;
        if (format < 2) run.others_busy = std::nullopt;
      }
    });
  };
  const struct {
    const char* what;
    Report from, copy;
    Sameness expected;
  } cases[] = {
      {"the same runs", original, edited(original, [](Report&) {}), Sameness::Copy},
      {"one run 1 ms longer", original, edited(original, [](Report& r) { r.runs[4].msecs++; }), Sameness::Copy},
      {"two runs swapped", original, edited(original, [](Report& r) { std::swap(r.runs[0], r.runs[8]); }), Sameness::Copy},
      {"the runs reversed", original,
       edited(original, [](Report& r) { std::reverse(r.runs.begin(), r.runs.end()); }), Sameness::Copy},
      {"every time scaled by 1.001 and the probes too", original, edited(original, [](Report& r) {
         for (RunRecord& run : r.runs) {
           run.msecs = static_cast<std::int32_t>(std::lround(run.msecs * 1.001));
           run.wall_ms = std::llround(double(run.wall_ms) * 1.001);
           run.memory_before_ns = *run.memory_before_ns * 1.001, run.clock_before_ns = *run.clock_before_ns * 1.001;
           run.memory_after_ns = *run.memory_after_ns * 1.001, run.clock_after_ns = *run.clock_after_ns * 1.001;
         }
       }), Sameness::Copy},
      {"every time scaled by 1.03, the probes kept", original, edited(original, [](Report& r) {
         for (RunRecord& run : r.runs) run.msecs = static_cast<std::int32_t>(std::lround(run.msecs * 1.03));
       }), Sameness::Copy},
      {"a probe's last digit changed", original,
       edited(original, [](Report& r) { *r.runs[2].memory_before_ns += 1e-9; }), Sameness::Copy},
      {"a switch count one more", original,
       edited(original, [](Report& r) { *r.runs[3].involuntary_switches += 1; }), Sameness::Copy},
      {"relabelled to format 3, its probes gone", original, relabelled(3), Sameness::Copy},
      {"relabelled to format 2, its probes gone", original, relabelled(2), Sameness::Copy},
      {"relabelled to format 1, its probes and the others' share gone", original, relabelled(1), Sameness::Copy},
      {"an old format's runs one by one a millisecond off", old, edited(old, [](Report& r) {
         for (RunRecord& run : r.runs) run.msecs += (&run - r.runs.data()) % 2 ? 1 : -1;
       }), Sameness::Copy},
      {"an old format's single run", drawn_report(rng, "c003", 20000, 1, 1),
       drawn_report(rng, "c004", 20000, 1, 1), Sameness::Apart},
      {"twins of one model", drawn_report(rng, "c005", 20000, 9, REPORT_VERSION),
       drawn_report(rng, "c006", 20000, 9, REPORT_VERSION), Sameness::Apart},
      {"twins of one model, an old format", drawn_report(rng, "c007", 20000, 12, 2),
       drawn_report(rng, "c008", 20000, 12, 2), Sameness::Apart},
      {"scaled by 2 %, the probes changed", original, edited(original, [](Report& r) {
         for (RunRecord& run : r.runs) {
           run.msecs = static_cast<std::int32_t>(std::lround(run.msecs * 1.02));
           *run.memory_before_ns *= 1.02, *run.memory_after_ns *= 1.02, *run.clock_before_ns *= 1.02, *run.clock_after_ns *= 1.02;
         }
       }), Sameness::Apart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sameness(c.from, c.copy), c.expected);
    EXPECT_EQ(sameness(c.copy, c.from), c.expected);
    for (const bool copy_first : {false, true}) {
      const std::vector<const Report*> reports =
          copy_first ? std::vector<const Report*>{&c.copy, &c.from} : std::vector<const Report*>{&c.from, &c.copy};
      const std::vector<CopyGroup> groups = copy_groups(reports);
      ASSERT_EQ(groups.size(), c.expected == Sameness::Apart ? 0u : 1u);
      if (!groups.empty()) {
        EXPECT_EQ(groups[0].decided, c.expected == Sameness::Copy);
      }
    }
  }
  // An old format's single run alike in another's report: possible, not decided.
  Report single = drawn_report(rng, "c009", 20000, 1, 1);
  EXPECT_EQ(sameness(single, edited(single, [](Report&) {})), Sameness::Possible);
}

// The rule's false alarms, by seeded simulation: competitions of 300 honest
// reports of one CPU model, the machines 1 % apart and their runs 1 %
// noisy (and quieter: 0.3 % and 0.1 %), of formats 1 to 5 and 1 to 12 runs
// each. No honest pair is decided a copy; a possible copy comes in at most
// 2 competitions in 100 (here 1 of 500 at 1 %, 2 and 3 of 200 at 0.3 % and
// 0.1 %; over 11,000 competitions, fewer than 1 in 100 at each).
TEST(Copies, HonestTwinsStayApart) {
  std::mt19937_64 rng(2026);
  std::normal_distribution<double> machine(0, 0.01);
  std::uniform_int_distribution<std::size_t> runs(1, 12);
  std::uniform_int_distribution<int> format(1, REPORT_VERSION);
  for (const auto& [spread, competitions] : {std::pair{0.01, 500}, std::pair{0.003, 200}, std::pair{0.001, 200}}) {
    SCOPED_TRACE(spread);
    int decided = 0, possible = 0;
    for (int c = 0; c < competitions; c++) {
      std::vector<Report> reports;
      for (int i = 0; i < 300; i++)
        reports.push_back(drawn_report(rng, "c" + std::to_string(i), 20000 * (1 + machine(rng)), runs(rng),
                                       format(rng), spread));
      std::vector<const Report*> all;
      for (const Report& r : reports) all.push_back(&r);
      bool any_possible = false;
      for (const CopyGroup& g : copy_groups(all)) {
        decided += g.decided ? 1 : 0;
        any_possible = any_possible || !g.decided;
      }
      possible += any_possible ? 1 : 0;
    }
    EXPECT_EQ(decided, 0);
    EXPECT_LE(possible, competitions / 50) << possible << " of " << competitions << " competitions";
    std::printf("at %g: possible copies in %d of %d competitions\n", spread, possible, competitions);
  }
}

namespace {

// A stable report of six runs around `ms`.
Report twin(const std::string& label, std::int32_t ms) {
  return sample_report(label, {ms - 100, ms, ms + 100, ms - 50, ms + 50, ms});
}

}  // namespace

// Whatever figure a policy grants, an outlier for its model is granted no
// more than its model's median gives, and a doubtful report no more than
// its own; an accepted report granted more than its own median is said to
// be, and only by a figure that can.
TEST(Decisions, NoFigureEarnsAnOutlierOrADoubtTime) {
  const std::vector<ReportFile> reports = {{"a.json", twin("a", 19500)}, {"b.json", twin("b", 20000)},
                                           {"c.json", twin("c", 20500)}, {"slow.json", twin("slow", 26000)}};
  for (const FigureRow& f : FIGURES) {
    SCOPED_TRACE(f.words);
    Policy policy;
    policy.accepted = policy.doubtful = f.granted;
    const std::vector<CompareRow> rows = compare_rows(reports, 0, DEFAULT_MARGIN, policy);
    const CompareRow& slow = row_of(rows, "slow.json");
    ASSERT_TRUE(has_mark(slow, Mark::Outlier));
    ASSERT_EQ(slow.decided.decision, Decision::AcceptedWithDoubts);
    EXPECT_EQ(slow.model_median, 20250);  // of the model's four reports
    EXPECT_LE(slow.decided.granted_ms, *slow.model_median);
    for (const char* file : {"a.json", "b.json", "c.json"}) {
      const CompareRow& row = row_of(rows, file);
      EXPECT_EQ(row.decided.above_median, row.decided.granted_ms > row.report.summary.median) << file;
      EXPECT_TRUE(!row.decided.above_median || f.can_exceed_median) << file;
    }
  }
  // The model's median, of the three accepted, given to the fastest.
  Policy model;
  model.accepted = Granted::ModelMedian;
  const std::vector<CompareRow> rows = compare_rows(reports, 0, DEFAULT_MARGIN, model);
  EXPECT_EQ(row_of(rows, "a.json").decided.granted_ms, 20000);
  EXPECT_TRUE(row_of(rows, "a.json").decided.above_median);
  EXPECT_EQ(row_of(rows, "slow.json").decided.held, Held::No);  // the fastest of three: 20,000 ms already
  // Held to the model's median where its own figure would give more.
  Policy lenient;
  lenient.doubtful = Granted::FastEnd;
  const CompareRow held = row_of(compare_rows(reports, 0, DEFAULT_MARGIN, lenient), "slow.json");
  EXPECT_EQ(held.decided.granted_ms, 20250);
  EXPECT_EQ(held.decided.held, Held::ToModelMedian);
  // A doubt's own figure: one more for the reports with it, the shortest
  // granted.
  lenient.doubt_figures["outlier"] = Granted::ModelMedian;
  const CompareRow own = row_of(compare_rows(reports, 0, DEFAULT_MARGIN, lenient), "slow.json");
  EXPECT_EQ(own.decided.granted, Granted::ModelMedian);
  EXPECT_EQ(own.decided.granted_ms, 20000);
}

// The figures themselves: the model's median is that of three accepted
// twins or more, never two (then the fast end stands for it); the
// organiser's figure for accepted reports is theirs alone; a policy's own
// decision for a named doubt is what decides it.
TEST(Decisions, EachFigureAndDecisionIsThePolicys) {
  const Report doubtful = sample_report("doubtful", {19000, 20000, 21000, 22000, 20500, 19500, 21500, 20200});
  Policy policy;
  policy.doubtful = Granted::ModelMedian;
  const std::vector<ReportFile> two = {{"a.json", twin("a", 19000)}, {"b.json", twin("b", 19400)}, {"d.json", doubtful}};
  const CompareRow lone = row_of(compare_rows(two, 0, DEFAULT_MARGIN, policy), "d.json");
  EXPECT_EQ(lone.decided.granted_ms, doubtful.summary.interval.low) << "two twins are no group: the fast end";
  std::vector<ReportFile> three = two;
  three.push_back({"c.json", twin("c", 19800)});
  EXPECT_EQ(row_of(compare_rows(three, 0, DEFAULT_MARGIN, policy), "d.json").decided.granted_ms, 19400);
  // Slower twins: the model's median would give the doubtful report more
  // than its own, and it is held to its own.
  const std::vector<ReportFile> slower = {
      {"a.json", twin("a", 21000)}, {"b.json", twin("b", 21400)}, {"c.json", twin("c", 21800)}, {"d.json", doubtful}};
  for (const bool own_figure : {false, true}) {
    Policy generous;
    if (own_figure) generous.doubt_figures["imprecise"] = Granted::ModelMedian, generous.doubtful = Granted::Median;
    else generous.doubtful = Granted::ModelMedian;
    const CompareRow held = row_of(compare_rows(slower, 0, DEFAULT_MARGIN, generous), "d.json");
    EXPECT_EQ(held.decided.granted_ms, doubtful.summary.median) << own_figure;
    EXPECT_EQ(held.decided.held, Held::ToOwnMedian) << own_figure;
    EXPECT_FALSE(held.decided.above_median);
  }

  Policy accepted;
  accepted.accepted = Granted::FastEnd;
  accepted.doubtful = Granted::Median;
  const std::vector<CompareRow> rows = compare_rows(three, 0, DEFAULT_MARGIN, accepted);
  EXPECT_EQ(row_of(rows, "a.json").decided.granted_ms, row_of(rows, "a.json").report.summary.interval.low);
  EXPECT_EQ(row_of(rows, "d.json").decided.granted_ms, doubtful.summary.median);

  Policy strict;
  strict.decisions["imprecise"] = Decision::Refused;
  const CompareRow refused = row_of(compare_rows(three, 0, DEFAULT_MARGIN, strict), "d.json");
  EXPECT_EQ(refused.decided.decision, Decision::Refused);
  EXPECT_FALSE(granted_limits(refused).has_value());
}

// The default's decisions of doubts a hasty reading would decide alike:
// runs that held a state are mended by another calibration; a host's
// stolen time is not the contestant's to mend; an older format is accepted
// with doubts.
TEST(Decisions, TheDefaultDecidesEachDoubtByWhatMendsIt) {
  Report wave = sample_report("wave", {20000, 20150, 20300, 20400, 20450, 20420, 20350, 20250});
  std::vector<RunRecord> runs = twin("stolen", 20000).runs;
  for (RunRecord& run : runs) run.steal_ms = 2000;
  const Report stolen = make_report("stolen", "2026-12-15T09:32:30Z", quiet_machine(), release_build(), runs);
  json old = json::parse(dump_json(report_json(twin("old", 20000))));
  written_as(old, 3);
  const Report older = *check_report(old.dump()).report;
  const struct {
    const char* file;
    Report report;
    std::string code;  // its doubt, by its key
    Decision decision;
  } cases[] = {
      {"wave.json", wave, "clustered-runs", Decision::CalibrateAgain},
      {"stolen.json", stolen, "hypervisor-steal", Decision::AcceptedWithDoubts},
      {"old.json", older, "older-format", Decision::AcceptedWithDoubts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const CompareRow row = compare_rows({{c.file, c.report}}, 0)[0];
    std::vector<std::string> keys;
    for (const Doubt& d : row.doubts) keys.push_back(doubt_key(d));
    ASSERT_NE(std::find(keys.begin(), keys.end(), c.code), keys.end()) << join(keys);
    EXPECT_EQ(row.decided.decision, c.decision);
  }
}

// A label is a contestant's own: a later calibration supersedes an earlier
// one of the same machine, but a report of another machine under a label
// that folds alike supersedes nothing: both need action, and say why.
TEST(Decisions, ALabelIsAContestantsOwn) {
  Report alice = twin("alice", 20000);
  alice.machine.memory_bytes = std::uint64_t(16) << 30;
  const auto later = [&](const std::string& label, const std::function<void(MachineFacts&)>& machine) {
    Report r = calibrated_at(label, {20100, 20200, 20300, 20150, 20250, 20200}, "2026-12-16T08:00:00Z");
    r.machine = alice.machine;
    machine(r.machine);
    return r;
  };
  const struct {
    const char* what;
    Report other;
    bool same_machine;
  } cases[] = {
      {"a re-run", later("alice", [](MachineFacts&) {}), true},
      {"its memory counted 1 % less", later("Alice", [](MachineFacts& m) { *m.memory_bytes -= *m.memory_bytes / 100; }),
       true},
      {"another CPU model, in capitals", later("ALICE", [](MachineFacts& m) { m.cpu_model = "Intel Xeon Gold 6338"; }),
       false},
      {"more CPUs, a Cyrillic a", later("\xd0\xb0lice", [](MachineFacts& m) { m.logical_cpus = 64; }), false},
      {"memory 5 % more", later("alice", [](MachineFacts& m) { *m.memory_bytes += *m.memory_bytes / 20; }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CompareRow> rows = compare_rows({{"alice.json", alice}, {"other.json", c.other}}, 0);
    if (c.same_machine) {
      EXPECT_EQ(rows[0].decided.decision, Decision::Superseded);
      EXPECT_EQ(decided_for_label(rows, 0), 1u);
      continue;
    }
    for (const CompareRow& row : rows) {
      EXPECT_TRUE(has_mark(row, Mark::LabelClash)) << row.file;
      EXPECT_EQ(row.decided.decision, Decision::CalibrateAgain) << row.file;
      EXPECT_FALSE(row.superseded_by.has_value());
    }
    EXPECT_EQ(needing_action(rows), 2u);
  }
}

// The default baseline is a rule of the reports: the same reports give the
// same baseline in every order, the accepted report of the middle median.
TEST(Decisions, TheBaselineIsTheReportsNotTheirOrders) {
  std::vector<ReportFile> reports;
  for (int i = 0; i < 8; i++) {
    Report r = twin("m" + std::to_string(i), 20000 + 137 * ((i * 5) % 8));
    if (i % 2) r.machine.cpu_model = "Intel Xeon Gold 6338";
    reports.push_back({r.label + ".json", r});
  }
  std::mt19937_64 rng(11);
  std::optional<std::string> chosen;
  for (int order = 0; order < 6; order++) {
    if (order == 1) std::reverse(reports.begin(), reports.end());
    if (order > 1) std::shuffle(reports.begin(), reports.end(), rng);
    const std::vector<CompareRow> rows = compare_rows(reports, 0);
    const Baseline b = find_baseline(rows, std::nullopt);
    EXPECT_EQ(b.among, 8u);
    const std::string label = rows[b.index].report.label;
    if (!chosen) chosen = label;
    EXPECT_EQ(label, *chosen) << "order " << order;
    // Its median is the lower middle of the eight.
    std::vector<std::int32_t> medians;
    for (const CompareRow& row : rows) medians.push_back(row.report.summary.median);
    std::sort(medians.begin(), medians.end());
    EXPECT_EQ(rows[b.index].report.summary.median, medians[3]);
  }
}

// A calibration that says it started after the comparison, beyond an hour
// of clocks' difference, needs action; within the hour it does not. A
// policy's oldest start: a date is its first second, a start exactly then
// is accepted, one a second before is not.
TEST(Decisions, TimesBeyondTheComparisonAndTheOldest) {
  const std::int64_t now = *iso_seconds("2026-12-15T09:00:00Z");
  for (const auto& [started, future] : {std::pair{"2026-12-15T09:59:59Z", false}, std::pair{"2026-12-15T10:00:01Z", true},
                                        std::pair{"2099-01-01T00:00:00Z", true}}) {
    Report r = twin("r", 20000);
    r.started = started;
    const CompareRow row = compare_rows({{"r.json", r}}, 0, DEFAULT_MARGIN, {}, now)[0];
    EXPECT_EQ(has_mark(row, Mark::FutureStart), future) << started;
    EXPECT_EQ(row.decided.decision, future ? Decision::CalibrateAgain : Decision::Accepted) << started;
  }
  // A re-run of 2099 supersedes no calibration of its machine, given first
  // or last: the honest one stays decided, and so would a later one.
  Report honest = twin("r", 20000);
  Report ahead = calibrated_at("r", {20100, 20200, 20300, 20150, 20250, 20200}, "2099-01-01T00:00:00Z");
  ahead.machine = honest.machine;
  for (const bool ahead_first : {false, true}) {
    std::vector<ReportFile> reports = {{"r.json", honest}};
    reports.insert(ahead_first ? reports.begin() : reports.end(), {"ahead.json", ahead});
    const std::vector<CompareRow> rows = compare_rows(reports, 0, DEFAULT_MARGIN, {}, now);
    EXPECT_EQ(row_of(rows, "r.json").decided.decision, Decision::Accepted) << ahead_first;
    EXPECT_EQ(row_of(rows, "ahead.json").decided.decision, Decision::Superseded) << ahead_first;
    EXPECT_TRUE(has_mark(row_of(rows, "ahead.json"), Mark::FutureStart));
    // The same runs sent again with a start of 2099: the one sent first
    // is decided only where it does not start in the future.
    Report resent = honest;
    resent.started = ahead.started;
    reports = {{"r.json", honest}};
    reports.insert(ahead_first ? reports.begin() : reports.end(), {"resent.json", resent});
    const std::vector<CompareRow> again = compare_rows(reports, 0, DEFAULT_MARGIN, {}, now);
    EXPECT_EQ(row_of(again, "r.json").decided.decision, Decision::Accepted) << ahead_first;
    EXPECT_EQ(row_of(again, "resent.json").decided.decision, Decision::Superseded) << ahead_first;
  }
  Policy policy;
  ASSERT_FALSE(set_policy_key(policy, *policy_key("reports", "oldest"), "oldest",
                              Given{PolicyTime{.year = 2026, .month = 12, .day = 15}}));
  EXPECT_EQ(policy.oldest, "2026-12-15T00:00:00Z");
  EXPECT_FALSE(started_before("2026-12-15T00:00:00Z", *policy.oldest));
  EXPECT_TRUE(started_before("2026-12-14T23:59:59Z", *policy.oldest));
  EXPECT_TRUE(started_before("2026-12-15T00:00:00Z", "2026-12-15T00:00:00.5Z"));
  EXPECT_FALSE(started_before("2026-12-15T00:00:01Z", "2026-12-15T00:00:00.5Z"));
}

// Each key of the policy sets its own setting and no other's, from the
// policy or from the option that mirrors it, and the JSON echoes it where
// its row says.
TEST(Policy, EachKeySetsItsOwnSetting) {
  const struct {
    const char* table;
    const char* key;
    PolicyValue value;
    const char* flag;  // given by it, where the row mirrors one
  } cases[] = {
      {"decisions", "imprecise", std::string("refused"), nullptr},
      {"limits", "accepted", std::string("fast-end"), nullptr},
      {"limits", "doubtful", std::string("median"), nullptr},
      {"limits.doubts", "outlier", std::string("model-median"), nullptr},
      {"words", "margin", std::int64_t{3}, nullptr},
      {"words", "margin", std::string("0.5"), "--margin"},
      {"reports", "oldest", std::string("2026-12-01T00:00:00Z"), nullptr},
      {"reports", "min_version", std::int64_t{3}, nullptr},
      {"reports", "min_version", std::string("4"), "--min-version"},
      {"reports", "baseline", std::string("node-a"), "--baseline"},
  };
  // Every key has a case: a key added is tested here.
  for (const PolicyKey& row : policy_keys())
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const auto& c) {
      return policy_key(c.table, c.key) == &row;
    })) << row.table << "." << (row.key ? row.key : "DOUBT") << " has no case";
  const Document untouched = policy_echo(Policy{});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.key);
    const PolicyKey* row = policy_key(c.table, c.key);
    ASSERT_NE(row, nullptr);
    Policy policy;
    ASSERT_EQ(set_policy_key(policy, *row, c.key, Given{c.value, c.flag}), std::nullopt);
    EXPECT_EQ(set_by(policy, *row, c.key), c.flag ? std::string(c.flag) : "the policy's " + std::string(c.key));
    const Document echo = policy_echo(policy);
    const std::string field = std::string(row->echo).substr(std::string(row->echo).find('.') + 1);
    for (const auto& [name, value] : echo.items()) {
      if (std::string(row->echo) == "policy." + name) {
        EXPECT_NE(value, untouched[name]) << name;
      } else {
        EXPECT_EQ(value, untouched[name]) << name << " changed by " << c.key;
      }
    }
    if (std::string_view(row->echo).starts_with("words.")) {
      EXPECT_NE(policy.margin, Policy{}.margin) << field;
    }
  }
}
