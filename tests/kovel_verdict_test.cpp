// A calibration's figures and its verdict: the median and summary, the
// limits, and each warning at its threshold.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "driver/benchmark_definition.h"
#include "kovel/report/figures.h"
#include "kovel/report/model.h"
#include "kovel/report/verdict.h"
#include "kovel/report/write.h"
#include "kovel/text/numbers.h"
#include "limitcases.h"
#include "platform/machine.h"
#include "reportsamples.h"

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

// Each warning on and off at its threshold, on made-up runs and machines.
TEST(Calibration, VerdictWarnsAtItsThresholds) {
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
         m.cpu_kinds = std::vector<platform::CpuKind>{{{0, 1}, 1024}, {{2, 3}, 446}};
         r[2].cpus = std::vector<int>{1, 3};
       },
       {"efficiency-cores"}},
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
      {"two runs", [](auto& r, auto&, auto&) { r.pop_back(); }, {"too-few-runs"}},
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
    std::vector<RunRecord> runs = quiet_runs({20000, 20000, 20000});
    MachineFacts machine = quiet_machine();
    BuildFacts build = release_build();
    c.change(runs, machine, build);
    const std::vector<Warning> warnings = verdict(runs, summarize(runs), machine, build);
    std::vector<std::string> codes;
    for (const Warning& w : warnings) {
      codes.push_back(w.code);
      EXPECT_GT(w.message.size(), 40u) << w.code;
    }
    EXPECT_EQ(codes, c.codes);
  }
}

// The table is in a cache when its latency lies near the cache's rather
// than near main memory's.
TEST(Calibration, TableInCacheFromLatencies) {
  const struct {
    const char* machine;
    double cache_ns, table_ns, main_ns;
    bool cached;
  } cases[] = {
      {"this project's virtual machine", 1.8, 195, 310, false},
      {"a cache that holds the table", 10, 18, 85, true},
      {"a cache that holds about half of it", 10, 48, 85, false},
      {"just under the rule's line", 10, 36, 85, true},
      {"flat latencies", 90, 90, 90, false},
  };
  for (const auto& c : cases) {
    const MemoryLatency l{c.cache_ns, c.table_ns, c.main_ns, 16384, 66448552, 265794208};
    EXPECT_EQ(table_in_cache(l), c.cached) << c.machine;
    std::vector<RunRecord> runs = quiet_runs({20000, 20000, 20000});
    const auto w = verdict(runs, summarize(runs), quiet_machine(), release_build(), l);
    EXPECT_EQ(!w.empty() && w[0].code == "table-in-cache", c.cached) << c.machine;
  }
}

// With several runs over a limit, the message names the worst one.
TEST(Calibration, VerdictNamesTheWorstRun) {
  std::vector<RunRecord> runs = quiet_runs({20000, 20000, 20000});
  runs[0].wall_ms = 23000, runs[1].wall_ms = 21500;  // 15 % and 7.5 % over
  runs[0].steal_ms = 2000, runs[1].steal_ms = 500;   // 4.3 % and 1.2 % of two CPUs
  const std::vector<Warning> w = verdict(runs, summarize(runs), quiet_machine(), release_build());
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].code, "cpu-contention");
  EXPECT_NE(w[0].message.find("run 1 took 23000 ms of wall time for 20000 ms of CPU time (15.0 % more)"),
            std::string::npos)
      << w[0].message;
  EXPECT_EQ(w[1].code, "hypervisor-steal");
  EXPECT_NE(w[1].message.find("took 4.3 % of the CPU time during run 1"), std::string::npos)
      << w[1].message;
}

}  // namespace
