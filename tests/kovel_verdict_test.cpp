// A calibration's figures and its verdict: the median and summary, the
// limits, and each warning at its threshold.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "driver/benchmark_definition.h"
#include "kovel/report/figures.h"
#include "kovel/report/model.h"
#include "kovel/render/advice.h"
#include "kovel/render/render.h"
#include "kovel/measure/progress.h"
#include "kovel/report/verdict.h"
#include "kovel/report/write.h"
#include "kovel/text/numbers.h"
#include "limitcases.h"
#include "platform/machine.h"
#include "reportsamples.h"
#include "seededruns.h"

namespace {

using nlohmann::json;

TEST(Calibration, MedianAndSummary) {
  EXPECT_EQ(median_of({7}), 7);
  EXPECT_EQ(median_of({30, 10, 20}), 20);
  // Of an even number: the mean of the middle two, rounded down.
  EXPECT_EQ(median_of({10, 40, 21, 30}), 25);
  EXPECT_EQ(median_of({20000, 20001}), 20000);
  EXPECT_EQ(median_of({2147483647, 2147483646}), 2147483646);

  const Summary s = summarize(quiet_runs({21000, 20000, 22000, 20500}));
  EXPECT_EQ(s.min, 20000);
  EXPECT_EQ(s.median, 20750);
  EXPECT_EQ(s.max, 22000);
  EXPECT_DOUBLE_EQ(s.spread, 1.1);
  EXPECT_DOUBLE_EQ(s.calls_per_second, 169704432.0 * 1000 / 20750);
}

TEST(Calibration, LimitsAreWhatTheTablePrints) {
  for (const LimitCase& c : LIMIT_CASES) {
    const std::vector<Limit> limits = limits_for(c.msecs);
    ASSERT_EQ(limits.size(), 7u);
    for (int i = 0; i < 7; i++) {
      EXPECT_EQ(limits[i].nurses, LIMIT_NURSES[i]);
      EXPECT_DOUBLE_EQ(limits[i].seconds, std::stod(c.seconds[i])) << c.msecs;
    }
  }
}

// Each warning of a version 2 report on and off at its threshold, on
// made-up runs and machines: older reports keep the verdict they had.
TEST(Calibration, VersionTwoVerdictWarnsAtItsThresholds) {
  using Change = std::function<void(std::vector<RunRecord>&, MachineFacts&, BuildFacts&)>;
  const struct {
    const char* name;
    Change change;
    std::vector<std::string> codes;
  } cases[] = {
      {"quiet", [](auto&, auto&, auto&) {}, {}},
      {"spread at 5 %", [](auto& r, auto&, auto&) { r[1].msecs = 21000; }, {}},
      {"spread over 5 %", [](auto& r, auto&, auto&) { r[1].msecs = 21001; r[1].wall_ms = 21001; },
       {"unstable-runs"}},
      {"wall 5 % over CPU", [](auto& r, auto&, auto&) { r[2].wall_ms = 21000; }, {}},
      {"wall over 5 % over CPU", [](auto& r, auto&, auto&) { r[2].wall_ms = 21001; },
       {"cpu-contention"}},
      {"steal at 1 %", [](auto& r, auto&, auto&) { r[0].steal_ms = 400; }, {}},
      {"steal over 1 %", [](auto& r, auto&, auto&) { r[0].steal_ms = 401; }, {"hypervisor-steal"}},
      {"steal unknown", [](auto& r, auto&, auto&) { r[0].steal_ms.reset(); }, {}},
      {"load below the CPUs", [](auto&, auto& m, auto&) { m.load_average = {{1.99, 9, 9}}; }, {}},
      {"load at the CPUs", [](auto&, auto& m, auto&) { m.load_average = {{2.0, 0, 0}}; },
       {"busy-machine"}},
      {"load unknown", [](auto&, auto& m, auto&) { m.load_average.reset(); }, {}},
      {"huge pages always", [](auto&, auto& m, auto&) { m.transparent_hugepages = "always"; },
       {"huge-pages-always"}},
      {"huge pages never", [](auto&, auto& m, auto&) { m.transparent_hugepages = "never"; }, {}},
      {"huge pages unknown", [](auto&, auto& m, auto&) { m.transparent_hugepages.reset(); }, {}},
      {"powersave", [](auto&, auto& m, auto&) { m.cpu_governor = "powersave"; },
       {"power-saving-governor"}},
      {"conservative", [](auto&, auto& m, auto&) { m.cpu_governor = "conservative"; },
       {"power-saving-governor"}},
      {"schedutil", [](auto&, auto& m, auto&) { m.cpu_governor = "schedutil"; }, {}},
      {"governor unknown", [](auto&, auto& m, auto&) { m.cpu_governor.reset(); }, {}},
      // Under drivers that choose the clock themselves, powersave is the
      // normal governor: only an energy preference for power holds it down.
      {"powersave under intel_pstate",
       [](auto&, auto& m, auto&) {
         m.cpu_governor = "powersave";
         m.frequency_driver = "intel_pstate";
         m.energy_preference = "balance_performance";
       },
       {}},
      {"intel_pstate preferring power",
       [](auto&, auto& m, auto&) {
         m.cpu_governor = "powersave";
         m.frequency_driver = "intel_pstate";
         m.energy_preference = "balance_power";
       },
       {"power-saving-governor"}},
      {"amd-pstate-epp preferring power",
       [](auto&, auto& m, auto&) {
         m.frequency_driver = "amd-pstate-epp";
         m.energy_preference = "power";
       },
       {"power-saving-governor"}},
      {"powersave under intel_cpufreq (passive)",
       [](auto&, auto& m, auto&) {
         m.cpu_governor = "powersave";
         m.frequency_driver = "intel_cpufreq";
       },
       {"power-saving-governor"}},
      {"powersave under acpi-cpufreq",
       [](auto&, auto& m, auto&) {
         m.cpu_governor = "powersave";
         m.frequency_driver = "acpi-cpufreq";
       },
       {"power-saving-governor"}},
      {"Windows power saver plan",
       [](auto&, auto& m, auto&) {
         m.cpu_governor.reset();
         m.energy_preference = "Power saver";
       },
       {"power-saving-governor"}},
      {"Windows balanced plan", [](auto&, auto& m, auto&) { m.energy_preference = "Balanced"; }, {}},
      {"others busy at the limit", [](auto& r, auto&, auto&) { r[1].others_busy = 0.25; }, {}},
      {"others busy over the limit", [](auto& r, auto&, auto&) { r[1].others_busy = 0.26; },
       {"background-load"}},
      {"seen on the fastest kind",
       [](auto& r, auto& m, auto&) {
         m.cpu_kinds = std::vector<platform::CpuKind>{{{0, 1}, 1024}, {{2, 3}, 446}};
         r[0].cpus = std::vector<int>{0, 1};
       },
       {}},
      {"seen on an efficiency core",
       [](auto& r, auto& m, auto&) {
         m.logical_cpus = 4;
         m.cpu_kinds = std::vector<platform::CpuKind>{{{0, 1}, 1024}, {{2, 3}, 446}};
         r[2].cpus = std::vector<int>{1, 3};
       },
       {"efficiency-cores"}},
      // Without a list of the online CPUs, CPU 3 of 2 may be honest (a CPU
      // offline) or not: which kind it is cannot be told.
      {"seen on a CPU beyond the count, with no list of the online ones",
       [](auto& r, auto& m, auto&) {
         m.cpu_kinds = std::vector<platform::CpuKind>{{{0, 1}, 1024}, {{2, 3}, 446}};
         r[2].cpus = std::vector<int>{1, 3};
       },
       {}},
      {"an empty list of kinds is no kinds",
       [](auto& r, auto& m, auto&) {
         m.cpu_kinds = std::vector<platform::CpuKind>{};
         r[2].cpus = std::vector<int>{1, 3};
       },
       {}},
      {"kinds of equal capacity are one kind",
       [](auto& r, auto& m, auto&) {
         m.cpu_kinds = std::vector<platform::CpuKind>{{{0, 1}, 1024}, {{2, 3}, 1024}};
         r[2].cpus = std::vector<int>{1, 3};
       },
       {}},
      {"no throttling", [](auto& r, auto&, auto&) { r[0].throttle_events = 0; }, {}},
      {"throttled", [](auto& r, auto&, auto&) { r[0].throttle_events = 1; }, {"thermal-throttling"}},
      {"emulated", [](auto&, auto& m, auto&) { m.emulated = true; }, {"emulated"}},
      {"native", [](auto&, auto& m, auto&) { m.emulated = false; }, {}},
      {"not optimised", [](auto&, auto&, auto& b) { b.optimised = false; }, {"unoptimised-build"}},
      {"sanitizers", [](auto&, auto&, auto& b) { b.sanitizers = true; }, {"unoptimised-build"}},
      {"two runs", [](auto& r, auto&, auto&) { r.resize(2); }, {"too-few-runs"}},
      {"all at once",
       [](auto& r, auto& m, auto& b) {
         r = quiet_runs({20000});
         r[0].wall_ms = 30000;
         r[0].involuntary_switches = 9;
         r[0].steal_ms = 5000;
         m.load_average = {{4, 4, 4}};
         m.transparent_hugepages = "always";
         m.cpu_governor = "powersave";
         m.emulated = true;
         b.sanitizers = true;
       },
       {"cpu-contention", "hypervisor-steal", "busy-machine", "huge-pages-always",
        "power-saving-governor", "emulated", "unoptimised-build", "too-few-runs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RunRecord> runs = quiet_runs(steady(20000));
    MachineFacts machine = quiet_machine();
    BuildFacts build = release_build();
    c.change(runs, machine, build);
    const std::vector<Warning> warnings = verdict(runs, summarize(runs), machine, build, std::nullopt, 2);
    std::vector<std::string> codes;
    for (const Warning& w : warnings) {
      codes.push_back(w.code);
      EXPECT_GT(w.message.size(), 40u) << w.code;
    }
    EXPECT_EQ(codes, c.codes);
  }
}

// The table is in a cache when its latency lies near the cache's rather
// than near main memory's; the cache is not judged from latencies measured
// while other programs kept half a CPU or more busy. Triples of this
// project's machine, measured with each block's fastest of four walks,
// quiet and beside one and two busy programs, and cached-looking ones with
// and without a busy neighbour.
TEST(Calibration, TableInCacheFromLatenciesMeasuredQuiet) {
  const struct {
    const char* machine;
    double cache_ns, table_ns, main_ns;
    std::optional<double> others_busy;
    int cpus;
    bool cached, warned;
  } cases[] = {
      {"this project's virtual machine", 1.8, 195, 310, std::nullopt, 2, false, false},
      {"a cache that holds the table", 10, 18, 85, std::nullopt, 2, true, true},
      {"a cache that holds about half of it", 10, 48, 85, std::nullopt, 2, false, false},
      {"just under the rule's line", 10, 36, 85, std::nullopt, 2, true, true},
      {"flat latencies", 90, 90, 90, std::nullopt, 2, false, false},
      {"exactly at the rule's line", 0, 35, 100, std::nullopt, 2, false, false},
      {"just under it", 0, 34.9, 100, std::nullopt, 2, true, true},
      {"40 % of the way", 0, 40, 100, std::nullopt, 2, false, false},
      {"main memory below the cache", 90, 95, 80, std::nullopt, 2, false, false},
      {"quiet", 2.40, 182.69, 240.39, 0.005, 2, false, false},
      {"beside one busy program", 1.48, 207.63, 277.82, 1.0, 2, false, false},
      {"beside two busy programs", 1.43, 219.32, 294.84, 1.0, 2, false, false},
      {"a cached table, quiet", 10, 18, 85, 0.01, 2, true, true},
      {"a cached-looking table beside a busy program", 10, 18, 85, 1.0, 2, true, false},
      {"just under half a CPU busy", 10, 18, 85, 0.49, 2, true, true},
      {"exactly half a CPU busy: not judged", 10, 18, 85, 0.5, 2, true, false},
      {"a cached table on 64 CPUs, a few hundredths busy", 10, 18, 85, 0.005, 64, true, true},
      {"a cached-looking table on 64 CPUs, one busy", 10, 18, 85, 1.0 / 63, 64, true, false},
  };
  for (const auto& c : cases) {
    MemoryLatency l{c.cache_ns, c.table_ns, c.main_ns, 16384, 66448552, 265794208};
    l.others_busy = c.others_busy;
    EXPECT_EQ(table_in_cache(l), c.cached) << c.machine;
    MachineFacts machine = quiet_machine();
    machine.logical_cpus = c.cpus;
    const std::vector<RunRecord> runs = quiet_runs(steady(20000));
    const auto w = verdict(runs, summarize(runs), machine, release_build(), l);
    EXPECT_EQ(!w.empty() && w[0].code == "table-in-cache", c.warned) << c.machine;
  }
}

// Each warning is given once, however many runs show it, and names the
// worst run (for a figure; of two equal worst, the first) or the first
// (for an event), with its figure; the warnings come in the list's order.
TEST(Calibration, EachWarningOnceNamingTheRightRun) {
  const auto kinds = [](MachineFacts& m) { m.cpu_kinds = std::vector<platform::CpuKind>{{{0}, 1024}, {{1}, 512}}; };
  const struct {
    const char* calibration;
    std::function<void(std::vector<RunRecord>&)> runs;
    std::function<void(MachineFacts&)> machine;
    std::vector<std::pair<std::string, std::string>> warnings;  // each code and what its message names
  } cases[] = {
      {"others busy in three runs, throttling in two, a run on a slow core",
       [](std::vector<RunRecord>& r) {
         r[1].others_busy = 0.6, r[3].others_busy = 0.9, r[4].others_busy = 0.7;
         r[1].throttle_events = 4, r[2].throttle_events = 9;
         r[2].cpus = {1}, r[4].cpus = {1}, r[0].cpus = {0};
       },
       kinds,
       {{"background-load", "kept 0.9 CPUs busy on average besides the search during run 4 (90.0 % of"},
        {"efficiency-cores", "run 3 was seen on CPU 1,"},
        {"thermal-throttling", "throttled itself 4 times for heat during run 2"}}},
      {"two equal worst runs, and a busy core",
       [](std::vector<RunRecord>& r) { r[2].others_busy = 0.8, r[4].others_busy = 0.8, r[1].sibling_busy = 0.5; },
       [](MachineFacts&) {}, {{"background-load", "during run 3 ("}, {"shared-core", "during run 2"}}},
      {"the number of CPUs unknown: the others taken for one",
       [](std::vector<RunRecord>& r) { r[0].others_busy = 0.5; },
       [](MachineFacts& m) { m.logical_cpus.reset(); }, {{"background-load", "during run 1"}}},
      {"wall time and steal over their limits in two runs",
       [](std::vector<RunRecord>& r) {
         r[0].wall_ms = 23000, r[1].wall_ms = 21500;  // 15 % and 7.5 % over
         r[0].steal_ms = 2000, r[1].steal_ms = 500;   // 4.3 % and 1.2 % of two CPUs
       },
       [](MachineFacts&) {},
       {{"cpu-contention", "run 1 took 23,000 ms of wall time for 20,000 ms of CPU time (15.0 % more)"},
        {"hypervisor-steal", "took 4.3 % of the CPU time during run 1"}}},
      {"the search's own waits in two runs, the longest named",
       [](std::vector<RunRecord>& r) {
         r[1].cpu_wait_ms = 1200, r[1].wall_ms = 21300;
         r[4].cpu_wait_ms = 3000, r[4].wall_ms = 23100;
       },
       [](MachineFacts&) {},
       {{"cpu-contention", "run 5 waited 3,000 ms for its CPU, 15.0 % of its 20,000 ms of CPU time: other programs "
                           "held its CPU"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calibration);
    std::vector<RunRecord> runs = quiet_runs(steady(20000));
    c.runs(runs);
    MachineFacts machine = quiet_machine();
    c.machine(machine);
    const std::vector<Warning> w = verdict(runs, summarize(runs), machine, release_build());
    ASSERT_EQ(w.size(), c.warnings.size());
    for (std::size_t i = 0; i < w.size(); i++) {
      EXPECT_EQ(w[i].code, c.warnings[i].first);
      EXPECT_NE(w[i].message.find(c.warnings[i].second), std::string::npos) << w[i].message;
    }
  }
}

// The median's interval for 1 to 15 runs: which order statistics bound it
// and how surely it holds the median, against the exact binomial values.
TEST(Precision, MedianIntervalFromOrderStatistics) {
  const struct {
    std::size_t n, k;
    double numerator, denominator;  // the coverage
  } cases[] = {
      {1, 1, 0, 1},          {2, 1, 1, 2},        {3, 1, 3, 4},          {4, 1, 7, 8},
      {5, 1, 15, 16},        {6, 1, 31, 32},      {7, 1, 63, 64},        {8, 1, 127, 128},
      {9, 2, 123, 128},      {10, 2, 501, 512},   {11, 2, 253, 256},     {12, 3, 1969, 2048},
      {13, 3, 1001, 1024},   {14, 3, 4043, 4096}, {15, 4, 247, 256},
  };
  for (const auto& c : cases) {
    const IntervalRank rank = interval_rank(c.n);
    EXPECT_EQ(rank.k, c.k) << c.n;
    EXPECT_NEAR(rank.coverage, c.numerator / c.denominator, 1e-12) << c.n;
  }
  EXPECT_NEAR(binomial_half_cdf(10, 2), 56.0 / 1024, 1e-12);

  // Nine runs in the order they ran: the interval is the 2nd and 8th
  // fastest, and the precision the larger distance from the median.
  const std::vector<std::int32_t> nine = {20500, 19000, 20100, 20000, 23000, 20200, 19900, 20300, 20050};
  const Interval i = median_interval(nine);
  EXPECT_EQ(i.low, 19900);
  EXPECT_EQ(i.high, 20500);
  EXPECT_DOUBLE_EQ(precision_of(median_of(nine), i), 400.0 / 20100);
  const Summary s = summarize(quiet_runs(nine));
  EXPECT_EQ(s.interval.low, 19900);
  EXPECT_DOUBLE_EQ(s.precision, 400.0 / 20100);

  // The limits of the interval's ends are those the table prints for them.
  const std::vector<Limit> limits = limits_for(20100, i);
  EXPECT_DOUBLE_EQ(limits.back().low, limits_for(19900).back().seconds);
  EXPECT_DOUBLE_EQ(limits.back().high, limits_for(20500).back().seconds);
}

// The trend test's exact p-value: twice the chance that a random order of
// the runs has at most as many inversions (Mahonian counts).
TEST(Precision, TrendTestExactPValue) {
  const struct {
    std::vector<std::int32_t> runs;
    double p;
  } cases[] = {
      {{1, 2, 3, 4, 5}, 2.0 / 120},            // five strictly rising
      {{5, 4, 3, 2, 1}, 2.0 / 120},            // or falling
      {{2, 1, 3, 4, 5}, 2.0 * 5 / 120},        // one pair out of order: 0.083
      {{1, 2, 3, 4}, 2.0 / 24},                // four cannot reach 0.05
      {{1, 2, 3, 4, 5, 6}, 2.0 / 720},
      {{2, 1, 3, 4, 5, 6}, 2.0 * 6 / 720},     // 0.017
      {{2, 1, 4, 3, 5, 6}, 2.0 * 20 / 720},    // 0.056, just above
      {{2, 1, 4, 3, 6, 5, 7}, 2.0 * 76 / 5040},   // 0.030
      {{3, 1, 2, 5, 4, 7, 6}, 2.0 * 174 / 5040},  // 0.069
      {{5, 5, 5, 5, 5}, 1.0},                  // no trend at all
      {{7}, 1.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(trend_p_value(c.runs), c.p, 1e-12) << ::testing::PrintToString(c.runs);
}

// Beyond the exact test's reach the normal approximation takes over: from
// 30 values on it lies within 0.001 of the exact p-value wherever that is
// from 0.01 to 0.1; ties narrow S's spread; and the most runs a report
// holds are judged in a fraction of the exact test's work.
TEST(Precision, TrendTestNormalApproximation) {
  for (const std::size_t n : {30u, 40u, 41u}) {
    const std::int64_t pairs = std::int64_t(n) * std::int64_t(n - 1) / 2;
    int compared = 0;
    for (std::int64_t s = pairs % 2; s <= pairs; s += 2) {
      const double exact = trend_p_exact(n, s);
      if (exact < 0.01 || exact > 0.1) continue;
      EXPECT_NEAR(trend_p_normal(n, s, 0), exact, 0.001) << n << " values, S = " << s;
      compared++;
    }
    EXPECT_GT(compared, 10);
  }
  // 40 rising values are the most priced exactly: one order in 40! each way.
  std::vector<std::int32_t> forty(40);
  for (std::size_t i = 0; i < forty.size(); i++) forty[i] = 20000 + std::int32_t(i);
  EXPECT_NEAR(trend_p_value(forty) / (2 / std::tgamma(41.0)), 1.0, 1e-9);
  // 41 rising values: S = 820; the normal p-value, as computed by hand.
  std::vector<std::int32_t> rising(41);
  for (std::size_t i = 0; i < rising.size(); i++) rising[i] = 20000 + std::int32_t(i);
  EXPECT_NEAR(trend_p_value(rising), std::erfc(819 / std::sqrt(41.0 * 40 * 87 / 18) / std::sqrt(2.0)), 1e-15);
  // Ties: a group of t equal values takes t(t-1)(2t+5) from 18 times the
  // variance, which makes the same S less likely by chance.
  std::vector<std::int32_t> tied(45, 20000);
  for (std::size_t i = 25; i < tied.size(); i++) tied[i] = 20100;  // 25 then 20 equal ones
  const double ties = 25.0 * 24 * 55 + 20.0 * 19 * 45;
  EXPECT_NEAR(trend_p_value(tied), trend_p_normal(45, 25 * 20, ties), 1e-15);
  EXPECT_LT(trend_p_value(tied), trend_p_normal(45, 25 * 20, 0));
  EXPECT_EQ(trend_p_value(std::vector<std::int32_t>(MAX_RUNS, 20000)), 1.0);
}

// clustered-runs' chance: of every order of the runs' ranks (each distinct
// order once, where runs are equal), the share whose neighbours' products,
// summed over every pair of neighbours, are at least as large; counted by
// hand for these runs.
TEST(Precision, TheNeighboursChanceIsExact) {
  const struct {
    std::vector<std::int32_t> runs;
    double correlation, p;
  } cases[] = {
      // The two orders of six whose neighbours are most alike.
      {{20050, 20000, 20100, 20150, 20250, 20200}, 9.75 / 17.5, 2.0 / 720},
      {{20200, 20250, 20150, 20100, 20000, 20050}, 9.75 / 17.5, 2.0 / 720},
      {{20000, 20100, 20300, 20200, 20500, 20400}, 5.25 / 17.5, 72.0 / 720},
      // Five in a line, the most alike five can be, share it with seven
      // other orders: no five runs reach 0.05, so six are the fewest judged.
      {{20000, 20100, 20200, 20300, 20400}, 0.4, 8.0 / 120},
      // Ties: 2,520 distinct orders of seven with one pair alike.
      {{20000, 20200, 20200, 20100, 20400, 20300, 20500}, 3.75 / 27.5, 514.0 / 2520},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.runs));
    const NeighbourTest t = neighbour_test(c.runs);
    EXPECT_NEAR(t.correlation, c.correlation, 1e-12);
    EXPECT_NEAR(t.p, c.p, 1e-12);
    EXPECT_NEAR(*lag_one_rank_correlation(c.runs), c.correlation, 1e-12);
  }
}

// How many runs a plan makes on scripted run times: it stops as soon as
// enough_runs says so.
TEST(Precision, StoppingRule) {
  const auto runs_made = [](const std::vector<std::int32_t>& script, const RunPlan& plan) {
    std::vector<std::int32_t> measured;
    for (const std::int32_t ms : script) {
      if (enough_runs(measured, plan)) break;
      measured.push_back(ms);
    }
    return measured.size();
  };
  const std::vector<std::int32_t> constant(20, 20000);
  std::vector<std::int32_t> noisy;
  for (int i = 0; i < 20; i++) noisy.push_back(i % 2 == 0 ? 20000 + 100 * i : 23000 - 100 * i);
  // At 6 and 7 runs the median is 20000 and the slowest 1.5 % away; the
  // eighth moves the median to 20100, within 1 % of both ends.
  const std::vector<std::int32_t> eighth = {20000, 20300, 20000, 20300, 20000, 20000, 20200, 20200, 25000, 25000};
  EXPECT_EQ(runs_made(constant, AUTO_RUNS), 6u);
  EXPECT_EQ(runs_made(noisy, AUTO_RUNS), 12u);
  EXPECT_EQ(runs_made(eighth, AUTO_RUNS), 8u);
  EXPECT_EQ(runs_made(noisy, RunPlan{3, 3, 0}), 3u);             // --runs 3
  EXPECT_EQ(runs_made(noisy, RunPlan{3, 4, 0.5}), 3u);           // --precision 50
  EXPECT_EQ(runs_made(constant, RunPlan{2, 12, 0.01}), 2u);
  // A precision of exactly the target is enough: five runs of 20,000 and
  // one of 20,200 stop at 6.
  EXPECT_EQ(runs_made({20000, 20000, 20000, 20200, 20000, 20000, 30000, 30000}, AUTO_RUNS), 6u);
  // The same with the slow run last, where the five before it resemble
  // each other: the interval widened by 1.14 holds the median to 1.14 %,
  // and one more run is made.
  EXPECT_EQ(runs_made({20000, 20000, 20000, 20000, 20000, 20200, 20000, 30000}, AUTO_RUNS), 7u);
}

// The rules of version 3 and today's at and around their thresholds: from
// format 5 a trend drifts only where it moves the runs by 1 % of the median
// or more, and runs that come in stretches above and below their median
// (without a trend) are clustered.
TEST(Calibration, VerdictAtItsThresholds) {
  const std::vector<std::int32_t> six(6, 20000);
  using Change = std::function<void(std::vector<RunRecord>&, MachineFacts&)>;
  const std::vector<std::string> none;
  const struct {
    const char* name;
    std::vector<std::int32_t> msecs;
    Change change;
    std::vector<std::string> version_3, today;
  } cases[] = {
      {"six steady runs", six, [](auto&, auto&) {}, none, none},
      {"five runs", {20000, 20000, 20000, 20000, 20000}, [](auto&, auto&) {}, {"too-few-runs"}, {"too-few-runs"}},
      // The slow run third: the runs do not resemble their neighbours, and
      // today's interval is not widened.
      {"precision at 2 %", {20000, 20000, 20400, 20000, 20000, 20000}, [](auto&, auto&) {}, none, none},
      {"precision over 2 %", {20000, 20000, 20401, 20000, 20000, 20000}, [](auto&, auto&) {}, {"imprecise"},
       {"imprecise"}},
      // The slow run first: each of the others resembles the one before it,
      // so today's interval is widened (by 1.14), and the median is known to
      // 2.3 %.
      {"the same runs, the slow one first", {20400, 20000, 20000, 20000, 20000, 20000}, [](auto&, auto&) {}, none,
       {"imprecise"}},
      {"six runs rising by 1 ms", {20000, 20001, 20002, 20003, 20004, 20005}, [](auto&, auto&) {}, {"drifting"},
       none},
      // Sen's slope 41 ms over 5 steps is 205 ms, 1 % of the median (201.02)
      // and more; 40 ms, 200 ms, is less.
      {"six runs rising by 1 % of the median", {20000, 20041, 20082, 20123, 20164, 20205}, [](auto&, auto&) {},
       {"drifting"}, {"drifting"}},
      {"six runs rising by just under 1 %", {20000, 20040, 20080, 20120, 20160, 20200}, [](auto&, auto&) {},
       {"drifting"}, none},
      // Exactly 1 %: Sen's slope 40 ms over 5 steps, 200 ms, of the median
      // 20,000 ms.
      {"six runs rising by exactly 1 % of the median", {19900, 19940, 19980, 20020, 20060, 20100},
       [](auto&, auto&) {}, {"drifting"}, {"drifting"}},
      // Ten slopes: Sen's slope is the mean of the middle two (46 and 50.25),
      // 48.1 ms, 192.5 ms over the four steps, 0.96 % of the median; the
      // upper of the two alone would reach 1 %.
      {"Sen's slope of an even count", {20000, 20030, 20060, 20122, 20201}, [](auto&, auto&) {},
       {"drifting", "too-few-runs"}, {"too-few-runs"}},
      {"two pairs out of order", {20001, 20000, 20003, 20002, 20004, 20005}, [](auto&, auto&) {}, none, none},
      {"a 12 % drift", {25498, 25900, 26300, 26778, 27500, 28597}, [](auto&, auto&) {}, {"imprecise", "drifting"},
       {"imprecise", "drifting"}},
      // A slow wave, up and down again: each run like the one before it,
      // without a trend (p about 0.0003); and the same runs shuffled.
      {"runs in a wave", {20000, 20150, 20300, 20400, 20450, 20420, 20350, 20250, 20100, 20020, 19990, 20010},
       [](auto&, auto&) {}, none, {"clustered-runs"}},
      {"the same runs shuffled", {20300, 20010, 20420, 20150, 20020, 20450, 20100, 19990, 20350, 20000, 20400, 20250},
       [](auto&, auto&) {}, none, none},
      // Judged from exactly its fewest runs: six from format 6 (the order
      // whose neighbours are most alike, p = 2/720, its trend p = 0.056),
      // eight in format 5 (a rise and a fall, p = 0.023); seven runs (p =
      // 0.021) are too few in format 5.
      {"six runs, each like the one before", {20050, 20000, 20100, 20150, 20250, 20200}, [](auto&, auto&) {}, none,
       {"clustered-runs"}},
      {"seven runs, each like the one before", {20000, 20050, 20150, 20250, 20300, 20200, 20100},
       [](auto&, auto&) {}, none, {"clustered-runs"}},
      {"eight runs, each like the one before", {20000, 20100, 20200, 20300, 20350, 20250, 20150, 20050},
       [](auto&, auto&) {}, none, {"clustered-runs"}},
      // Runs in stretches all within 1 % of the median are not clustered
      // from format 6.
      {"six runs, each like the one before, 0.5 % apart", {20020, 20000, 20040, 20060, 20100, 20080},
       [](auto&, auto&) {}, none, none},
      {"a neighbour keeps half a CPU busy", six, [](auto& r, auto&) { r[2].others_busy = 0.5; }, {"background-load"},
       {"background-load"}},
      {"just under half a CPU", six, [](auto& r, auto&) { r[2].others_busy = 0.49; }, none, none},
      {"one busy program on 8 CPUs", six, [](auto& r, auto& m) { m.logical_cpus = 8, r[0].others_busy = 1.0 / 7; },
       {"background-load"}, {"background-load"}},
      {"one busy program on 64 CPUs", six,
       [](auto& r, auto& m) { m.logical_cpus = 64, r[0].others_busy = 1.0 / 63; }, {"background-load"},
       {"background-load"}},
      {"an idle machine's background on 64 CPUs", six,
       [](auto& r, auto& m) {
         m.logical_cpus = 64;
         for (RunRecord& run : r) run.others_busy = 0.0065;
       },
       none, none},
      // From format 6 contention is the search's own wait for its CPU,
      // where the system counts it; before, its wall time beyond its CPU
      // time.
      {"the search waited 5 % of its CPU time", six,
       [](auto& r, auto&) { r[2].cpu_wait_ms = 1000, r[2].wall_ms = 21000; }, none, none},
      {"the search waited just over 5 %", six, [](auto& r, auto&) { r[2].cpu_wait_ms = 1001, r[2].wall_ms = 21001; },
       {"cpu-contention"}, {"cpu-contention"}},
      {"wall time beyond, the search never waiting", six,
       [](auto& r, auto&) { r[2].cpu_wait_ms = 0, r[2].wall_ms = 22000; }, {"cpu-contention"}, none},
      {"wall time beyond, its wait not counted", six, [](auto& r, auto&) { r[2].wall_ms = 22000; },
       {"cpu-contention"}, {"cpu-contention"}},
      {"the core's other thread at 25 %", six, [](auto& r, auto&) { r[1].sibling_busy = 0.25; }, {"shared-core"},
       {"shared-core"}},
      {"the core's other thread at 24 %", six, [](auto& r, auto&) { r[1].sibling_busy = 0.24; }, none, none},
      // 5.5 % apart: version 2's rules call it unstable-runs; version 3's
      // and today's, imprecise.
      {"a spread that version 2 calls unstable", {20000, 21100, 20000, 20000, 21100, 20000}, [](auto&, auto&) {},
       {"imprecise"}, {"imprecise"}},
  };
  for (const auto& c : cases)
    for (const int rules : {3, REPORT_VERSION}) {
      SCOPED_TRACE(std::string(c.name) + ", the rules of version " + std::to_string(rules));
      std::vector<RunRecord> runs = quiet_runs(c.msecs);
      MachineFacts machine = quiet_machine();
      c.change(runs, machine);
      std::vector<std::string> codes;
      for (const Warning& w : verdict(runs, summarize(runs, rules), machine, release_build(), std::nullopt, rules))
        codes.push_back(w.code);
      EXPECT_EQ(codes, rules == 3 ? c.version_3 : c.today);
    }
  // Format 5 judges clustered-runs from eight runs, each check alone.
  for (const auto& [msecs, clustered] :
       {std::pair{std::vector<std::int32_t>{20000, 20050, 20150, 20250, 20300, 20200, 20100}, false},
        std::pair{std::vector<std::int32_t>{20000, 20100, 20200, 20300, 20350, 20250, 20150, 20050}, true},
        std::pair{std::vector<std::int32_t>{20050, 20000, 20100, 20150, 20250, 20200}, false}}) {
    const std::vector<RunRecord> runs = quiet_runs(msecs);
    const std::vector<Warning> w = verdict(runs, summarize(runs, 5), quiet_machine(), release_build(), std::nullopt, 5);
    EXPECT_EQ(std::any_of(w.begin(), w.end(), [](const Warning& x) { return x.code == "clustered-runs"; }), clustered)
        << msecs.size() << " runs";
  }
  // Version 2's rules on the last: unstable-runs.
  const std::vector<RunRecord> spread = quiet_runs({20000, 21100, 20000, 20000, 21100, 20000});
  const std::vector<Warning> v2 = verdict(spread, summarize(spread), quiet_machine(), release_build(), std::nullopt, 2);
  ASSERT_EQ(v2.size(), 1u);
  EXPECT_EQ(v2[0].code, "unstable-runs");
}

// The chance checks that send a calibration back (drifting, clustered-runs
// and the probes that name a cause) share one 5 % from format 6. By seeded
// simulation of honest calibrations on a quiet machine, runs that vary
// independently and probes as noisy as the runs that follow nothing, 800
// reports each of 6, 12 and 30 runs and the auto plan at 1 % and 5 % noise:
// at most 4.4 in 100 are told to calibrate again (2.1 and 3.9 at 12 runs;
// before, drifting and clustered-runs each fired at about 5 in 100, and
// added up to 6.6 to 9.4). What that leaves, with a quiet machine's probes:
// runs that depend on the one before them at 0.5 are found (clustered or
// drifting) 20 times in 100 at 12 runs, 62 at 30; a trend of 3 % over the
// runs at 1 % noise drifts 50 times in 100 at 12 runs, 97 at 30.
TEST(Calibration, FewHonestCalibrationsAreSentBack) {
  SeededRuns seeded(20261219);
  // The probes follow nothing: as noisy as the runs or more, so that a
  // chance correlation with any of them would explain the spread; or, as on
  // a quiet machine, the memory and the clock a little noisy and no task
  // waiting.
  const auto sent_back = [&](const Noise& noise, double cv, int count, int reports, bool noisy_probes) {
    int back = 0;
    for (int i = 0; i < reports; i++) {
      std::vector<RunRecord> runs = quiet_runs(seeded.runs(noise, cv, count));
      for (RunRecord& r : runs) {
        const double probe_cv = noisy_probes ? 2 * cv : 0.005;
        r.memory_before_ns = r.memory_after_ns = 180 * (1 + probe_cv * seeded.normal());
        r.clock_before_ns = r.clock_after_ns = 1.2 * (1 + probe_cv * seeded.normal());
        r.cpu_wait_ms = noisy_probes ? std::int64_t(seeded.uniform() * cv * 18000) : 0;
        r.memory_pressure_ms = noisy_probes ? std::int64_t(seeded.uniform() * cv * 60000) : 0;
        r.wall_ms = r.msecs + *r.cpu_wait_ms + 2;
      }
      const std::vector<Warning> w = verdict(runs, summarize(runs), quiet_machine(), release_build());
      back += std::any_of(w.begin(), w.end(), [](const Warning& x) { return advice_for(x.cause).here; });
    }
    return double(back) / reports;
  };
  for (const double cv : {0.01, 0.05})
    for (const int count : {6, 12, 30, 0}) {
      SCOPED_TRACE(std::to_string(count) + " runs (0: the auto plan), noise " + std::to_string(cv));
      EXPECT_LE(sent_back({}, cv, count, 800, true), 0.05);
    }
  const Noise dependent{Noise::Kind::Dependent, 0.5}, trend{Noise::Kind::Trend, 0, 0.03};
  EXPECT_GE(sent_back(dependent, 0.01, 12, 600, false), 0.15);
  EXPECT_GE(sent_back(dependent, 0.01, 30, 300, false), 0.5);
  EXPECT_GE(sent_back(trend, 0.01, 12, 600, false), 0.4);
  EXPECT_GE(sent_back(trend, 0.01, 30, 300, false), 0.9);
  // Six runs tell a trend only roughly: at 1 % noise 6.5 in 100, at 0.5 %
  // 30 (400 reports each).
  EXPECT_GE(sent_back(trend, 0.01, 6, 400, false), 0.04);
  EXPECT_GE(sent_back(trend, 0.005, 6, 400, false), 0.2);
}

// The imprecise message names the cause it can see, and asks to close
// programs only where other programs ran.
TEST(Calibration, ImpreciseNamesTheCauseItSees) {
  const std::vector<std::int32_t> noisy = {20000, 21500, 20100, 19500, 20900, 20200};
  const struct {
    const char* name;
    std::function<void(std::vector<RunRecord>&)> change;
    const char* says;
  } cases[] = {
      {"nothing else ran", [](auto&) {}, "varies by itself"},
      {"others busy", [](auto& r) { r[1].others_busy = 0.9; }, "close them"},
      {"the core's other thread busy", [](auto& r) { r[1].sibling_busy = 0.5; }, "close them"},
      {"steal", [](auto& r) { r[1].steal_ms = 2000; }, "the host"},
  };
  const Cause causes[] = {Cause::MachineNoise, Cause::OtherPrograms, Cause::OtherPrograms, Cause::Host};
  for (std::size_t i = 0; i < std::size(cases); i++) {
    const auto& c = cases[i];
    std::vector<RunRecord> runs = quiet_runs(noisy);
    c.change(runs);
    const std::vector<Warning> w = verdict(runs, summarize(runs), quiet_machine(), release_build());
    ASSERT_FALSE(w.empty()) << c.name;
    EXPECT_EQ(w[0].cause, causes[i]) << c.name;
    EXPECT_EQ(w[0].code, "imprecise") << c.name;
    EXPECT_NE(w[0].message.find("off by up to 6.7 % either way"), std::string::npos) << w[0].message;
    EXPECT_NE(w[0].message.find(c.says), std::string::npos) << c.name << ": " << w[0].message;
    EXPECT_EQ(w[0].message.find("close") != std::string::npos, std::string(c.says) == "close them")
        << c.name << ": " << w[0].message;
  }
}

// The drift's direction is the trend's: runs that grew slower stay slower
// though the last one is the fastest of all, and the halves' medians say
// so.
TEST(Calibration, DriftingNamesTheTrendsDirection) {
  const struct {
    std::vector<std::int32_t> msecs;
    const char* says;
    bool memory_follows = false;  // each run's memory 0.05 ns slower a ms
  } cases[] = {
      {{20000, 20100, 20200, 20300, 20400, 20500, 20600, 20700, 20800, 19900},
       "grew steadily slower in the order they ran (the first half's median 20,200 ms, the last half's 20,600 ms"},
      {{20800, 20700, 20600, 20500, 20400, 20300, 20200, 20100, 20000, 20900},
       "grew steadily faster in the order they ran (the first half's median 20,600 ms, the last half's 20,200 ms"},
      // A chance too small for three decimals is not written as zero.
      {{20000, 20100, 20200, 20300, 20400, 20500, 20600, 20700, 20800, 20900, 21000, 21100},
       "(the first half's median 20,250 ms, the last half's 20,850 ms; trend test p < 0.001)"},
      // What a probe that followed the drift saw ends the message.
      {{20000, 20100, 20200, 20300, 20400, 20500, 20600, 20700, 20800, 19900},
       "has settled; the run times rose and fell with the memory's speed (the memory was up to 45.0 % slower "
       "around the slowest runs; rank correlation 1.00 over 10 runs)",
       true},
  };
  for (const auto& c : cases) {
    std::vector<RunRecord> runs = quiet_runs(c.msecs);
    for (RunRecord& r : runs)
      if (c.memory_follows) r.memory_before_ns = r.memory_after_ns = 100 + 0.05 * (r.msecs - 19900);
    const std::vector<Warning> w = verdict(runs, summarize(runs), quiet_machine(), release_build());
    const auto drift = std::find_if(w.begin(), w.end(), [](const Warning& x) { return x.code == "drifting"; });
    ASSERT_NE(drift, w.end());
    EXPECT_NE(drift->message.find(c.says), std::string::npos) << drift->message;
    EXPECT_EQ(drift->message.find("rose and fell") != std::string::npos, c.memory_follows) << drift->message;
    EXPECT_EQ(drift->cause, Cause::Drift);
  }
}

// The doubts grouped by cause, one piece of advice each, in the order of
// their first warning; and what follows: send the report as it is, or mend
// first where something can be mended here.
TEST(Calibration, DoubtsByCauseAndTheNextStep) {
  const std::vector<Warning> five = {{"imprecise", "", Cause::OtherPrograms},
                                     {"cpu-contention", "", Cause::OtherPrograms},
                                     {"busy-machine", "", Cause::OtherPrograms},
                                     {"background-load", "", Cause::OtherPrograms},
                                     {"too-few-runs", "", Cause::TooFewRuns},
                                     {"made-up", "", Cause::Unknown}};
  EXPECT_EQ(advice_lines(five),
            (std::vector<std::string>{"Other programs were running (imprecise, cpu-contention, busy-machine, "
                                      "background-load): close them and calibrate again; where they are not yours "
                                      "to close (other people's programs on a shared server), calibrate when it is "
                                      "quiet, or send this report as it is and tell the organisers the machine is "
                                      "shared.",
                                      "Too few runs (too-few-runs): calibrate again with --runs auto."}));
  const std::vector<Warning> noise = {{"imprecise", "", Cause::MachineNoise}, {"table-in-cache", "", Cause::CachedTable}};
  const struct {
    std::vector<Warning> warnings;
    std::optional<std::string> output;
    const char* says;
  } cases[] = {
      {{}, "dev-1.json", "The report is in dev-1.json. Send it, unchanged, to the organisers."},
      {five, "dev-1.json",
       "The report is in dev-1.json. Mend what can be mended here (above), calibrate again, and send the new "
       "report, unchanged, to the organisers; or, where you cannot mend it (a machine shared with other people, a "
       "cloud machine), send this one as it is and tell them why"},
      {noise, "dev-1.json",
       "The report is in dev-1.json. Send it, unchanged, to the organisers: its doubts cannot be mended here"},
      {noise, std::nullopt, "No report was kept: calibrate again with --output FILE"},
      {five, std::nullopt, "No report was kept: mend what is named above, then calibrate again with --output FILE"},
  };
  for (const auto& c : cases) EXPECT_TRUE(next_step_text(c.warnings, c.output).starts_with(c.says)) << next_step_text(c.warnings, c.output);

  // calibrate's text: one number format, the causes, the next step.
  std::vector<RunRecord> runs = quiet_runs({20000, 21500, 20100, 19500, 20900, 20200});
  runs[1].wall_ms = 23000;
  const Report r = make_report("dev-1", "2026-12-15T09:32:30Z", quiet_machine(), release_build(), runs);
  const std::string text = calibrate_text(r, "dev-1.json");
  for (const char* part : {"runs (ms): 20,000 21,500 20,100 19,500 20,900 20,200\n", "min 19,500 ms, median 20,150 ms",
                           "What the doubts come from:\n  Other programs were running (imprecise, cpu-contention)",
                           "The report is in dev-1.json. Mend what can be mended here"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
}

// Spearman's rank correlation and its chance under no relation: exact over
// every order up to 9 runs, Student's t beyond.
TEST(Evidence, RankCorrelationAndItsChance) {
  const std::vector<double> up = {1, 2, 3, 4, 5, 6}, down = {6, 5, 4, 3, 2, 1};
  EXPECT_DOUBLE_EQ(*rank_correlation(up, up), 1.0);
  EXPECT_DOUBLE_EQ(*rank_correlation(up, down), -1.0);
  EXPECT_DOUBLE_EQ(*rank_correlation(up, {10, 20, 20, 40, 50, 60}), *rank_correlation(up, {1, 2.5, 2.5, 4, 5, 6}));
  EXPECT_EQ(rank_correlation(up, {7, 7, 7, 7, 7, 7}), std::nullopt) << "a constant series";
  EXPECT_EQ(rank_correlation({1, 2}, {1, 2}), std::nullopt) << "too few pairs";
  EXPECT_NEAR(rank_correlation_p(up, up), 1.0 / 720, 1e-12);
  EXPECT_NEAR(rank_correlation_p(up, {1, 3, 2, 4, 5, 6}), 6.0 / 720, 1e-12);   // 1 and 5 orders as close
  EXPECT_DOUBLE_EQ(rank_correlation_p(up, down), 1.0);
  // With ties, over the 360 distinct orders of the tied series (counted by
  // brute force apart): only the one in step is as close as in step, and 4
  // of them are as close as with two runs swapped.
  EXPECT_NEAR(rank_correlation_p(up, {1, 1, 2, 3, 4, 5}), 1.0 / 360, 1e-12);
  EXPECT_NEAR(rank_correlation_p(up, {1, 1, 3, 2, 4, 5}), 4.0 / 360, 1e-12);
  // Student's t at its tables' 5 % points.
  EXPECT_NEAR(student_t_upper(2.132, 4), 0.05, 2e-4);
  EXPECT_NEAR(student_t_upper(1.812, 10), 0.05, 2e-4);
  EXPECT_NEAR(student_t_upper(0, 7), 0.5, 1e-12);
  EXPECT_NEAR(student_t_upper(-1.812, 10), 0.95, 2e-4);
}

// A probe explains the runs' spread where its readings follow the runs'
// times beyond chance and by enough to explain it. By the rules of format 5,
// alone a probe's chance must be below 0.05: six runs need a rank
// correlation of 0.829 (p = 0.029; 0.771 has 0.051), twelve runs one of 0.50
// (0.5035 has p = 0.048, 0.4895 has 0.053), five runs in step are the fewest
// (p = 1/120), and four are too few; p = 0.05 exactly is not below it; nine
// runs are priced exactly (an order whose Student's t would be 0.0496 is
// 0.054). Tested together, Holm's step-down asks the surest of two for
// 0.025. From format 6 the probes share the 5 % with the runs' trend and
// their neighbours (the runs here come in an order with neither): alone, a
// probe must be below 0.05/3. A probe that falls as the runs grow slower
// explains nothing, nor one that changed too little: a memory 0.04 %
// slower, a wait of a few ms beside runs 500 ms apart.
TEST(Evidence, AProbeExplainsTheSpreadAtItsLine) {
  enum Probe { MEMORY, MEMORY_AFTER, CLOCK, CPU_WAITS, MEMORY_WAITS, CPU_PRESSURE };
  // Runs 100 ms apart, 0, 1, 2, ...; each probe's readings in `order`,
  // scaled to change as much as the runs or more (`scale` 1), or less. The
  // runs ran in the order 0, n-1, 1, n-2, ...: without a trend, and each
  // unlike the one before it.
  const auto runs_with = [](const std::vector<int>& order, std::vector<Probe> probes, double scale = 1) {
    std::vector<RunRecord> runs;
    for (std::size_t k = 0; k < order.size(); k++) {
      const std::size_t i = k % 2 == 0 ? k / 2 : order.size() - 1 - k / 2;
      RunRecord r = quiet_runs({20000 + 100 * std::int32_t(i)})[0];
      const double step = double(order[i]) * scale;
      for (const Probe p : probes) {
        if (p == MEMORY) r.memory_before_ns = r.memory_after_ns = 100 + step;
        if (p == MEMORY_AFTER) r.memory_after_ns = 100 + step;
        if (p == CLOCK) r.clock_before_ns = r.clock_after_ns = 1 + step / 100;
        if (p == CPU_WAITS) r.cpu_wait_ms = std::llround(100 * step);
        if (p == MEMORY_WAITS) r.memory_pressure_ms = std::llround(100 * step);
        if (p == CPU_PRESSURE) r.cpu_pressure_ms = std::llround(100 * step);
      }
      runs.push_back(r);
    }
    return runs;
  };
  // The orders of the readings against the runs' 0, 1, 2, ...; each swap of
  // i and j adds 2 (i - j)^2 to the ranks' squared distances.
  const std::vector<int> six_886 = {0, 2, 1, 4, 3, 5};          // S = 4: rho 0.886, p = 0.017
  const std::vector<int> six_829 = {1, 0, 3, 2, 5, 4};          // S = 6: rho 0.829, p = 0.029
  const std::vector<int> six_771 = {2, 0, 1, 4, 3, 5};          // S = 8: rho 0.771, p = 0.051
  const std::vector<int> twelve_50 = {8, 2, 1, 4, 3, 6, 5, 7, 0, 11, 10, 9};   // S = 142: rho 0.5035
  const std::vector<int> twelve_49 = {8, 3, 2, 1, 5, 4, 6, 7, 0, 11, 10, 9};   // S = 146: rho 0.4895
  const std::vector<int> in_step = {0, 1, 2, 3, 4, 5};          // p = 1/720
  const struct {
    const char* name;
    std::vector<int> order;
    bool explains;  // by the rules of format 5
    bool shared;    // from format 6
  } alone[] = {
      {"six runs in step", in_step, true, true},
      {"six runs at 0.886", six_886, true, false}, {"six runs at 0.829", six_829, true, false},
      {"six runs at 0.771", six_771, false, false}, {"twelve runs at 0.5035", twelve_50, true, false},
      {"twelve runs at 0.4895", twelve_49, false, false}, {"five runs in step", {0, 1, 2, 3, 4}, true, true},
      {"five runs at p = 0.05 exactly", {0, 0, 1, 3, 2}, false, false}, {"four runs in step", {0, 1, 2, 3}, false, false},
      {"nine runs at exact p 0.054", {5, 1, 2, 3, 4, 0, 6, 7, 8}, false, false},
      {"a probe faster with the slower runs", {5, 4, 3, 2, 1, 0}, false, false},
  };
  const ProbeKind kinds[] = {ProbeKind::Memory, ProbeKind::Memory, ProbeKind::Clock, ProbeKind::CpuWaits,
                             ProbeKind::MemoryWaits, ProbeKind::CpuWaits};
  for (const auto& c : alone)
    for (const Probe which : {MEMORY, MEMORY_AFTER, CLOCK, CPU_WAITS, MEMORY_WAITS, CPU_PRESSURE})
      for (const int format : {5, REPORT_VERSION}) {
        if ((which == CPU_WAITS) != (format >= 6) && (which == CPU_WAITS || which == CPU_PRESSURE)) continue;
        SCOPED_TRACE(std::string(c.name) + ", probe " + std::to_string(which) + ", format " + std::to_string(format));
        const std::optional<Evidence> e = spread_evidence(runs_with(c.order, {which}), format);
        ASSERT_EQ(e.has_value(), format >= 6 ? c.shared : c.explains);
        if (!e) continue;
        EXPECT_EQ(e->kind, kinds[which]);
        EXPECT_LT(e->p, EVIDENCE_P_LIMIT);
        EXPECT_EQ(e->runs, c.order.size());
      }
  // Two probes at p = 0.048 each: alone either would explain; together the
  // surer must be below 0.025 (format 5).
  EXPECT_FALSE(spread_evidence(runs_with(twelve_50, {MEMORY, CLOCK}), 5).has_value());
  EXPECT_TRUE(spread_evidence(runs_with(six_886, {MEMORY, CLOCK}), 5).has_value());  // p 0.017
  // Too small to explain the spread: the runs change by 2.5 % over six, a
  // memory in step by 0.04 % of 100 ns (a share far below half), waits of
  // up to 2 ms beside runs 500 ms apart.
  EXPECT_FALSE(spread_evidence(runs_with(in_step, {MEMORY}, 0.008), REPORT_VERSION).has_value());
  EXPECT_FALSE(spread_evidence(runs_with(in_step, {CPU_WAITS}, 0.004), REPORT_VERSION).has_value());
  // ... and at half the runs' change, the share it must reach, it does.
  EXPECT_TRUE(spread_evidence(runs_with(in_step, {CPU_WAITS}, 0.5), REPORT_VERSION).has_value());
  EXPECT_FALSE(spread_evidence(runs_with(in_step, {CPU_WAITS}, 0.49), REPORT_VERSION).has_value());

  // Two in step alike: the one that explains more of the spread, then the
  // first of the probes (the memory).
  std::vector<RunRecord> both = runs_with(in_step, {MEMORY, CLOCK});
  EXPECT_EQ(spread_evidence(both, REPORT_VERSION)->kind, ProbeKind::Memory);
  for (RunRecord& r : both) r.clock_before_ns = r.clock_after_ns = 1 + 0.002 * (r.msecs - 20000);
  EXPECT_EQ(spread_evidence(both, REPORT_VERSION)->kind, ProbeKind::Clock);
  // Of two beyond chance, the surer, though the other explains more: the
  // memory in step (p = 1/720) over the clock at 0.886 (p = 0.017), which
  // changed twice as much.
  std::vector<RunRecord> surer = runs_with(in_step, {MEMORY}, 1);
  const std::vector<RunRecord> clock = runs_with(six_886, {CLOCK}, 2);
  for (std::size_t i = 0; i < surer.size(); i++) surer[i].clock_before_ns = surer[i].clock_after_ns = clock[i].clock_before_ns;
  const std::optional<Evidence> named = spread_evidence(surer, 5);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->kind, ProbeKind::Memory);
  EXPECT_NEAR(named->p, 1.0 / 720, 1e-12);
  // Which reading each format judges by. The memory: in format 4 the
  // reading before the search alone (the one after met a path the search
  // had pushed out of the caches), from format 5 the mean of both, so that
  // a reading after that follows the runs moves it. The CPU waits: up to
  // format 5 the system's pressure, from format 6 the search's own wait.
  const struct {
    Probe probe;
    int format;
    bool explains;
  } formats[] = {{MEMORY_AFTER, 4, false}, {MEMORY_AFTER, 5, true},  {MEMORY_AFTER, 6, true},
                 {CPU_PRESSURE, 4, true},  {CPU_PRESSURE, 5, true},  {CPU_PRESSURE, 6, false},
                 {CPU_WAITS, 5, false},    {CPU_WAITS, 6, true}};
  for (const auto& f : formats)
    EXPECT_EQ(spread_evidence(runs_with(in_step, {f.probe}), f.format).has_value(), f.explains)
        << "probe " << f.probe << ", format " << f.format;
}

// In runs that follow nothing, a cause is named by chance in at most about
// 5 in 100 reports, however many probes: 4,000 reports of 12 runs, the
// runs' times and the four probes' readings each independent noise, seeded.
TEST(Evidence, ACauseIsNamedByChanceInFewReports) {
  std::mt19937 random(20261217);
  std::normal_distribution<double> noise(0, 1);
  int named = 0;
  const int reports = 4000;
  for (int r = 0; r < reports; r++) {
    std::vector<RunRecord> runs;
    for (int i = 0; i < 12; i++) {
      RunRecord run = quiet_runs({static_cast<std::int32_t>(std::lround(20000 * (1 + 0.05 * noise(random))))})[0];
      run.memory_before_ns = run.memory_after_ns = 200 * (1 + 0.1 * noise(random));
      run.clock_before_ns = run.clock_after_ns = 1.2 * (1 + 0.1 * noise(random));
      run.cpu_wait_ms = std::llround(1000 + 500 * noise(random));
      run.memory_pressure_ms = std::llround(1000 + 500 * noise(random));
      runs.push_back(run);
    }
    named += spread_evidence(runs, REPORT_VERSION).has_value();
  }
  EXPECT_LE(double(named) / reports, 0.06) << named << " of " << reports;
}

// The cause a run's probes name, in imprecise: the memory, the clock, other
// programs' stalls, or nothing seen; reports without probes say what they
// could see. The words say what the runs followed, and what could cause
// that, not that it did.
TEST(Evidence, ImpreciseNamesWhatTheProbesSaw) {
  const std::vector<std::int32_t> noisy = {20000, 21500, 20100, 19500, 20900, 20200, 22000, 19800};
  // Runs 3 % apart, whose own waits for a CPU can follow them and explain
  // their spread while staying below cpu-contention's 5 %.
  const std::vector<std::int32_t> closer = {20000, 20300, 20100, 19800, 20500, 20200, 20600, 19900};
  const struct {
    const char* name;
    std::function<void(RunRecord&, double)> probe;  // the run and its rank among the runs' times, 0 to 1
    Cause cause;
    const char* says;
    int format = REPORT_VERSION;
    std::vector<std::int32_t> msecs = {20000, 21500, 20100, 19500, 20900, 20200, 22000, 19800};
  } cases[] = {
      {"the memory slowed with the runs",
       [](RunRecord& r, double rank) { r.memory_before_ns = r.memory_after_ns = 180 + 40 * rank; }, Cause::HostMemory,
       "the run times rose and fell with the memory's speed (the memory was up to 22.2 % slower around the slowest "
       "runs; rank correlation 1.00 over 8 runs), as where another machine on the same host shares the memory"},
      {"the clock slowed with the runs",
       [](RunRecord& r, double rank) { r.clock_before_ns = r.clock_after_ns = 1.2 + 0.1 * rank; }, Cause::ClockChange,
       "the run times rose and fell with the clock's speed (the clock was up to 8.3 % slower around the slowest runs"},
      {"others stalled the CPU, format 5", [](RunRecord& r, double rank) { r.cpu_pressure_ms = std::int64_t(2000 * rank); },
       Cause::OtherPrograms, "other tasks' waits for a CPU (tasks waited for a CPU for up to 2,000 ms during the "
       "slowest runs", 5},
      {"the search waited for its CPU", [](RunRecord& r, double rank) { r.cpu_wait_ms = std::int64_t(500 * rank); },
       Cause::OtherPrograms, "the search's own waits for its CPU (the search waited for its CPU for up to 500 ms "
       "during the slowest runs; rank correlation 1.00 over 8 runs), as where other programs share its CPU",
       REPORT_VERSION, closer},
      {"the system's pressure, format 6", [](RunRecord& r, double rank) { r.cpu_pressure_ms = std::int64_t(2000 * rank); },
       Cause::MachineNoise, "nothing else was seen running"},
      {"others stalled the memory", [](RunRecord& r, double rank) { r.memory_pressure_ms = std::int64_t(2000 * rank); },
       Cause::OtherPrograms, "tasks waited for memory for up to 2,000 ms during the slowest runs"},
      {"a wait in step but too short to matter",
       [](RunRecord& r, double rank) { r.cpu_wait_ms = std::int64_t(10 * rank); }, Cause::MachineNoise,
       "nothing kovel sees explains it"},
      {"probes that follow nothing",
       [](RunRecord& r, double) { r.memory_before_ns = r.memory_after_ns = 200, r.clock_before_ns = 1.2; },
       Cause::MachineNoise, "nothing kovel sees explains it"},
      {"no probes", [](RunRecord&, double) {}, Cause::MachineNoise, "nothing else was seen running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int32_t> sorted = c.msecs;
    std::sort(sorted.begin(), sorted.end());
    std::vector<RunRecord> runs = quiet_runs(c.msecs);
    for (RunRecord& r : runs) {
      const double rank = double(std::find(sorted.begin(), sorted.end(), r.msecs) - sorted.begin()) / 7;
      c.probe(r, rank);
    }
    const std::vector<Warning> w =
        judge(runs, summarize(runs), quiet_machine(), release_build(), std::nullopt, REPORT_VERSION, c.format).warnings;
    ASSERT_FALSE(w.empty());
    ASSERT_EQ(w[0].code, "imprecise");
    EXPECT_EQ(w[0].cause, c.cause);
    EXPECT_NE(w[0].message.find(c.says), std::string::npos) << w[0].message;
  }
  // A format 1 report, judged by today's rules, holds nothing of other
  // programs: it says so, not that nothing else ran.
  std::vector<RunRecord> old = quiet_runs(noisy);
  for (RunRecord& r : old) r.others_busy.reset();
  const Judgement j = judge(old, summarize(old), quiet_machine(), release_build(), std::nullopt, REPORT_VERSION, 1);
  ASSERT_FALSE(j.warnings.empty());
  EXPECT_NE(j.warnings[0].message.find("its format holds nothing of other programs"), std::string::npos)
      << j.warnings[0].message;
}

// huge-pages-always says what the setting risks and what the runs show:
// how much of the table huge pages held, where the runs say.
TEST(Calibration, HugePagesAlwaysSaysWhatTheRunsShow) {
  MachineFacts m = quiet_machine();
  m.transparent_hugepages = "always";
  const struct {
    std::optional<std::int64_t> bytes;
    const char* says;
  } cases[] = {
      {std::nullopt, "which can make the table's memory faster and the limits shorter; set the mode"},
      {0, "; no run held its table in huge pages, so these runs gained nothing by it, but another may; set"},
      {512 << 10, "; the runs held up to less than 1 MiB of the table in huge pages; set"},
      {std::int64_t{6} << 20, "; the runs held up to 6 MiB of the table in huge pages; set"},
  };
  for (const auto& c : cases) {
    std::vector<RunRecord> runs = quiet_runs({20000, 20010, 20020, 20000, 20010, 20020});
    for (RunRecord& r : runs) r.huge_page_bytes = c.bytes;
    runs[2].huge_page_bytes = c.bytes ? std::optional<std::int64_t>(0) : std::nullopt;  // the most is said
    const Report r = make_report("thp", "2026-12-15T09:32:30Z", m, release_build(), runs);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].code, "huge-pages-always");
    EXPECT_NE(r.warnings[0].message.find(c.says), std::string::npos) << r.warnings[0].message;
  }
}

// How much today's interval is widened: where the runs resemble their
// neighbours by the lag-one correlation of their ranks, corrected for its
// bias in few runs (+ (1 + 4 max(r, 0)) / n) and held within 0 and 0.6, by
// the root of (1 + r) / (1 - r); not below six runs, nor for runs all alike.
TEST(Interval, WidenedByTheRunsLikenessToTheirNeighbours) {
  const struct {
    const char* name;
    std::vector<std::int32_t> runs;
    std::optional<double> correlation;
    double widened;
    std::int32_t low, high;
  } cases[] = {
      {"five runs in a line", {20000, 20100, 20200, 20300, 20400}, std::nullopt, 1, 20000, 20400},
      {"six alike", steady(20000), std::nullopt, 1, 20000, 20000},
      // Each run unlike the one before it: r = -0.757, below 0 corrected.
      {"six in a zigzag", {20000, 20500, 20100, 20400, 20200, 20300}, -53.0 / 70, 1, 20000, 20500},
      // r = -0.033 + 1/6 = 0.133: 1.143 times as wide.
      {"the slow run first", {20400, 20000, 20000, 20000, 20000, 20000}, -1.0 / 30, std::sqrt((1 + 2.0 / 15) / (1 - 2.0 / 15)),
       20000, 20458},
      // The slow run third: r = -0.233, not widened.
      {"the slow run third", {20000, 20000, 20400, 20000, 20000, 20000}, -7.0 / 30, 1, 20000, 20400},
      // r = 0.5 + 3/6 = 1, held at 0.6: twice as wide.
      {"six in a line", {20000, 20100, 20200, 20300, 20400, 20500}, 0.5, 2, 19750, 20750},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Dependence d = dependence_of(c.runs);
    ASSERT_EQ(d.correlation.has_value(), c.correlation.has_value());
    if (c.correlation) {
      EXPECT_NEAR(*d.correlation, *c.correlation, 1e-12);
    }
    EXPECT_NEAR(d.widened, c.widened, 1e-12);
    const Interval i = widened_interval(c.runs);
    EXPECT_EQ(i.low, c.low);
    EXPECT_EQ(i.high, c.high);
    EXPECT_EQ(i.widened, d.widened);
    EXPECT_EQ(i.neighbours, d.correlation);
    EXPECT_EQ(i.coverage, median_interval(c.runs).coverage);
  }
}

// Today's interval allows for runs that depend on each other, by seeded
// simulation of 4,000 calibrations for each count of runs at 1 % noise: it
// holds the median, where the order statistics' interval alone holds it,
//                     6 runs         12 runs        30 runs        the auto plan
//   independent       97.8 (96.8)    97.3 (96.2)    96.6 (95.7)    96.0 (95.1)
//   dependence 0.3    94.4 (91.9)    93.6 (90.7)    94.9 (89.7)    91.8 (88.1)
//   dependence 0.5    90.0 (84.7)    90.5 (82.8)    93.4 (82.0)    88.8 (82.3)
//   dependence 0.7    81.7 (71.3)    84.6 (68.5)    89.4 (66.5)    78.5 (66.5)
//   a slow state      92.1 (89.9)    91.2 (86.8)    92.9 (86.7)    90.4 (86.8)
// times in 100 (a lag-one dependence of each run on the one before it; a
// slow state of three times the noise that lasts several runs; docs/
// warnings.md's table, of 20,000 each, lies within 1.2 of these), for an
// interval 1.24, 1.16 and 1.09 times as wide at 6, 12 and 30 runs that vary
// independently. The auto plan stops by today's interval.
TEST(Interval, AllowsForRunsThatDependOnEachOther) {
  SeededRuns seeded(20261220);
  const int counts[] = {6, 12, 30, 0};
  const struct {
    const char* name;
    Noise noise;
    double least[4];  // the least share held, widened, at each count of runs
  } cases[] = {
      {"independent", {}, {0.96, 0.96, 0.955, 0.955}},
      {"dependence 0.3", {Noise::Kind::Dependent, 0.3}, {0.93, 0.93, 0.93, 0.91}},
      {"dependence 0.5", {Noise::Kind::Dependent, 0.5}, {0.88, 0.90, 0.92, 0.86}},
      {"dependence 0.7", {Noise::Kind::Dependent, 0.7}, {0.80, 0.84, 0.875, 0.78}},
      {"a slow state", {Noise::Kind::SlowState}, {0.91, 0.91, 0.92, 0.895}},
  };
  const double widest[] = {1.26, 1.2, 1.13};  // for runs that vary independently
  for (const auto& c : cases)
    for (int k = 0; k < 4; k++) {
      const int count = counts[k];
      SCOPED_TRACE(std::string(c.name) + (count ? ", " + std::to_string(count) + " runs" : ", the auto plan"));
      const double truth = SeededRuns::true_median(c.noise, 0.01);
      int held = 0, held_alone = 0;
      double wider = 0;
      for (int i = 0; i < 4000; i++) {
        const std::vector<std::int32_t> runs = seeded.runs(c.noise, 0.01, count);
        const Interval widened = widened_interval(runs), alone = median_interval(runs);
        held += widened.low <= truth && truth <= widened.high;
        held_alone += alone.low <= truth && truth <= alone.high;
        wider += double(widened.high - widened.low) / std::max(1, alone.high - alone.low) / 4000;
      }
      EXPECT_GE(held / 4000.0, c.least[k]);
      if (c.noise.kind != Noise::Kind::Independent) {
        EXPECT_GT(held, held_alone + 60) << "the widening mends some of what dependence costs";
      } else if (count) {
        EXPECT_LT(wider, widest[k]);
      }
    }
}

// What an interval is worth whose runs stopped at their target, by seeded
// simulation of the auto plan (4,000 calibrations for each noise), as the
// calibration's text says: about 9 in 10 of those that stopped early hold
// the median where the runs vary by about the target (1 %), fewer where
// they vary twice as much, and at least 95 in 100 of all calibrations.
TEST(Interval, WhatAnEarlyStopIsWorth) {
  std::mt19937 random(1216);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (const bool skewed : {false, true}) {
    std::map<double, double> early_held;
    for (const double cv : {0.005, 0.01, 0.02, 0.05}) {
      int early = 0, early_holds = 0, holds = 0;
      const int calibrations = 4000;
      for (int c = 0; c < calibrations; c++) {
        std::vector<std::int32_t> runs;
        while (!enough_runs(runs, AUTO_RUNS)) {
          const double z = normal(random);
          runs.push_back(std::int32_t(std::lround(20000 * (skewed ? std::exp(cv * z) : 1 + cv * z))));
        }
        const Interval i = widened_interval(runs);
        const bool held = i.low <= 20000 && 20000 <= i.high;
        holds += held;
        if (std::ssize(runs) < AUTO_RUNS.max_runs) early++, early_holds += held;
      }
      SCOPED_TRACE(std::string(skewed ? "skewed" : "normal") + " noise of " + std::to_string(cv));
      EXPECT_GE(holds, calibrations * 0.945);
      if (early >= 40) early_held[cv] = double(early_holds) / early;
    }
    EXPECT_NEAR(early_held.at(0.01), 0.9, 0.03);
    EXPECT_LT(early_held.at(0.02), 0.85);
  }
  RunPlan plan = AUTO_RUNS;
  plan.target = 0.00001;
  EXPECT_TRUE(early_stop_text(7, plan).starts_with("The runs stopped at 7 of at most 12, once the median was within \u00b10.001 %."))
      << early_stop_text(7, plan);
}

// What more runs would buy, from the runs so far: the same runs give the
// same forecast, a range past the runs made, words only where the target
// is beyond the runs allowed, and nothing from fewer than three runs.
TEST(Forecast, RunsTheTargetWouldNeed) {
  const std::vector<std::int32_t> measured{18000, 22000, 20000, 18500, 21500, 20000, 19000, 21000, 20500, 19500, 22500, 17500};
  const std::optional<Forecast> f = forecast(measured);
  ASSERT_TRUE(f.has_value());
  const Forecast::Runs needed = f->runs_for(0.01);
  EXPECT_EQ(needed.low, forecast(measured)->runs_for(0.01).low);
  EXPECT_EQ(needed.high, forecast(measured)->runs_for(0.01).high);
  EXPECT_GT(needed.low, 12) << "the runs made do not reach ±1 %";
  EXPECT_LT(needed.low, needed.high);
  EXPECT_LE(f->runs_for(0.02).high, needed.high);
  // The precision falls with more runs, as one over their root far out.
  EXPECT_GT(f->precision_with(12), f->precision_with(48));
  EXPECT_NEAR(f->precision_with(400) / f->precision_with(1600), 2.0, 1e-9);
  const std::optional<std::string> text = forecast_text(*f, 0.01, 12);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(std::regex_match(*text, std::regex("\u00b11 % would take about [0-9,]+ to [0-9,]+ runs here"))) << *text;
  EXPECT_EQ(forecast_text(*f, 0.5, 12), std::nullopt) << "12 runs reach 50 %";
  // Tight runs and a few slow ones: far from the target, and said so.
  const std::vector<std::int32_t> tight{20000, 20000, 20010, 20000, 26000, 20000, 20010, 26100, 20000, 20000, 26050, 20000};
  ASSERT_GT(precision_so_far(tight), 0.2);
  const std::optional<std::string> slow = forecast_text(*forecast(tight), 0.01, 12);
  ASSERT_TRUE(slow.has_value());
  EXPECT_TRUE(slow->starts_with("\u00b11 % would take about ")) << *slow;
  EXPECT_EQ(forecast({20000, 20100}), std::nullopt);
  EXPECT_TRUE(forecast({20000, 20100, 19900}).has_value()) << "three runs are the fewest it reads";
}

// The forecast against what calibrations find, by seeded simulation over
// normal and skewed (log-normal) noise of 5 % and 15 % a run, with targets
// of 2 % and 5 %: after 12 runs that missed the target, the calibration
// carried on until it met it; the forecast's range holds the runs it took
// in most calibrations (four in five by its quantiles), and the precision
// forecast for 12 runs lies within 10 % of the median precision of 12.
TEST(Forecast, HoldsTheRunsNeededBySimulation) {
  std::mt19937 random(20261216);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (const bool skewed : {false, true})
    for (const double cv : {0.05, 0.15}) {
      SCOPED_TRACE(std::string(skewed ? "skewed" : "normal") + " noise of " + std::to_string(cv));
      const double target = cv < 0.1 ? 0.02 : 0.05;
      const auto run = [&] {
        const double z = normal(random);
        return std::int32_t(std::lround(20000 * (skewed ? std::exp(cv * z - cv * cv / 2) : 1 + cv * z)));
      };
      int forecasts = 0, held = 0;
      while (forecasts < 100) {
        std::vector<std::int32_t> runs;
        for (int i = 0; i < 12; i++) runs.push_back(run());
        if (precision_so_far(runs) <= target) continue;
        const Forecast::Runs range = forecast(runs)->runs_for(target);
        while (precision_so_far(runs) > target) runs.push_back(run());
        forecasts++;
        held += std::int64_t(runs.size()) >= range.low && std::int64_t(runs.size()) <= range.high;
      }
      EXPECT_GE(held, 60) << "of 100";
      std::vector<double> forecast_at_12, precision_at_12;
      for (int i = 0; i < 400; i++) {
        std::vector<std::int32_t> runs;
        for (int r = 0; r < 12; r++) runs.push_back(run());
        forecast_at_12.push_back(forecast(runs)->precision_with(12));
        precision_at_12.push_back(precision_so_far(runs));
      }
      std::sort(forecast_at_12.begin(), forecast_at_12.end());
      std::sort(precision_at_12.begin(), precision_at_12.end());
      EXPECT_NEAR(forecast_at_12[200] / precision_at_12[200], 1.0, 0.10);
    }
}

}  // namespace
