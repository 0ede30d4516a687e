// A calibration's figures and verdict, its report written and checked, the
// messages of its child processes, and the renderers of a comparison.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "driver/benchmark_definition.h"
#include "kovel/measure/child_answer.h"
#include "kovel/io/messages.h"
#include "kovel/measure/progress.h"
#include "kovel/render/render.h"
#include "kovel/report/figures.h"
#include "kovel/report/model.h"
#include "kovel/report/read.h"
#include "kovel/report/verdict.h"
#include "kovel/report/write.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"
#include "limitcases.h"
#include "platform/machine.h"
#include "reportsamples.h"
#include "table/score.h"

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

TEST(Calibration, ChildAnswersTravelWhole) {
  ChildAnswer r;
  r.ok = true;
  r.score = SCORE_DRAW;
  r.calls = BENCHMARK_AB_CALLS;
  r.stores = BENCHMARK_STORES;
  r.run.msecs = 21626;
  r.run.wall_ms = 21700;
  r.run.involuntary_switches = 12;
  r.run.affinity = std::vector<int>{0, 1, 2};
  r.run.cpus = std::vector<int>{1, 2};
  r.run.mhz = 3400.5;
  r.run.others_busy = 0.125;
  r.run.throttle_events = 0;
  r.run.huge_page_bytes = 62914560;
  const ChildAnswer back = parse_child_answer(format_child_answer(r));
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.calls, r.calls);
  EXPECT_EQ(back.stores, r.stores);
  EXPECT_EQ(back.run.msecs, r.run.msecs);
  EXPECT_EQ(back.run.wall_ms, r.run.wall_ms);
  EXPECT_EQ(back.run.involuntary_switches, 12);
  EXPECT_EQ(back.run.steal_ms, std::nullopt);
  EXPECT_EQ(back.run.affinity, r.run.affinity);
  EXPECT_EQ(back.run.cpus, r.run.cpus);
  EXPECT_EQ(back.run.mhz, 3400.5);
  EXPECT_EQ(back.run.others_busy, 0.125);
  EXPECT_EQ(back.run.throttle_events, 0);
  EXPECT_EQ(back.run.huge_page_bytes, 62914560);
  EXPECT_FALSE(work_problem(back).has_value());

  for (auto wrong : {&ChildAnswer::calls, &ChildAnswer::stores}) {
    ChildAnswer w = back;
    w.*wrong += 1;
    const auto message = work_problem(w);
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->message.find("expected 3, 169704432, 72936946"), std::string::npos)
        << message->message;
  }
  ChildAnswer lost = back;
  lost.score = SCORE_WIN;
  EXPECT_TRUE(work_problem(lost).has_value());

  const ChildAnswer failed = parse_child_answer("error cannot allocate the table\x1b\n");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "cannot allocate the table\\x1b");
  for (const char* garbage : {"", "ok 3 1 2", "ok 3 1 2 3 4 - - - - - - - - extra\n", "ok 3 a 2 3 4 - - - - - - - -\n",
        "ok 3 1 2 3 4 - - 0,x - - - - -\n", "ok 3 1 2 3 4 - - - - - nan - -\n"}) {
    const ChildAnswer g = parse_child_answer(garbage);
    EXPECT_FALSE(g.ok) << garbage;
    EXPECT_FALSE(g.error.empty());
  }
}

// Every way a child run can end, and the message each gives.
TEST(Calibration, RunProblemsNameHowTheChildEnded) {
  using How = platform::ChildEnd::How;
  const std::string good = "ok 3 169704432 72936946 21626 21700 12 - - - - - - -\n";
  const auto end = [](How how, std::string answer = "", int status = 0) {
    platform::ChildEnd e;
    e.how = how;
    e.status = status;
    e.answer = std::move(answer);
    return e;
  };
  platform::ChildEnd unstarted = end(How::NotStarted);
  unstarted.step = platform::ChildStep::Pipe;
  unstarted.code = EMFILE;
  platform::ChildEnd killed = end(How::Signalled);
  killed.signal = 9;
  platform::ChildEnd crashed = end(How::ExitCode);
  crashed.exit_code = 0xC0000005u;
  const struct {
    platform::ChildEnd end;
    std::string message;  // empty: a good run
  } cases[] = {
      {end(How::Exited, good), ""},
      {unstarted, "cannot start run 2 of 3: cannot create a pipe: " + system_reason(EMFILE)},
      {killed, "run 2 of 3 was killed by signal 9 (" + platform::signal_text(9) + ")"},
      {crashed, "run 2 of 3 ended with exit code 0xC0000005"},
      {end(How::Exited, "error cannot allocate\n", 1), "run 2 of 3 failed: cannot allocate"},
      {end(How::Exited, "", 1), "run 2 of 3 failed: it reported no result (exit status 1)"},
      {end(How::Exited, "", 0), "run 2 of 3 failed: it reported no result (exit status 0)"},
      {end(How::Exited, good, 1), "run 2 of 3 failed: exit status 1"},
      {end(How::Exited, "ok 3 169704432 72936947 21626 21700 12 - - - - - - -\n"),
       "run 2 of 3 did not do the benchmark's work: score 3, 169704432 calls, 72936947 stores "
       "(expected 3, 169704432, 72936946)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto problem = run_problem(2, 3, c.end);
    if (c.message.empty()) {
      EXPECT_EQ(problem, std::nullopt);
    } else {
      ASSERT_TRUE(problem.has_value());
      EXPECT_EQ(problem->message, c.message);
    }
  }
}

TEST(Calibration, ProgressLine) {
  EXPECT_EQ(progress_line(1, 3, 4.4, time_left(0, 0, 3, 4.4)), "run 1 of 3: 4 s in this run");
  // Two runs of 40 s finished, 5 s into the third: 35 s left.
  EXPECT_EQ(progress_line(3, 3, 5, time_left(80, 2, 3, 5)),
            "run 3 of 3: 5 s in this run, about 35 s left");
  EXPECT_EQ(time_left(20, 1, 5, 0), 80.0);
  EXPECT_EQ(time_left(20, 1, 2, 30), 0.0);  // an overdue run leaves no negative time
  EXPECT_EQ(progress_line(2, 9, 75, 3725), "run 2 of 9: 1 min 15 s in this run, about 62 min 5 s left");
}

TEST(Report, ReadsBackWhatWasWritten) {
  Report r = sample_report("node \"7\" <b>", {21000, 20000, 22000, 20500});
  r.machine.cpu_model.reset();
  r.machine.cpu_boost = false;
  r.machine.emulated = true;
  r.runs[1].steal_ms.reset();
  r.warnings = {{"unstable-runs", "text"}};
  const CheckedReport back = check_report(dump_json(report_json(r)));
  ASSERT_TRUE(back.report.has_value()) << back.error;
  const Report& b = *back.report;
  EXPECT_EQ(b.label, r.label);
  EXPECT_EQ(b.started, r.started);
  EXPECT_EQ(b.machine.cpu_model, std::nullopt);
  EXPECT_EQ(b.machine.logical_cpus, 2);
  EXPECT_EQ(b.machine.cpu_boost, false);
  EXPECT_EQ(b.machine.transparent_hugepages, "madvise");
  EXPECT_EQ(b.machine.emulated, true);
  EXPECT_EQ(b.build.optimised, true);
  ASSERT_EQ(b.runs.size(), 4u);
  EXPECT_EQ(b.runs[1].steal_ms, std::nullopt);
  EXPECT_EQ(b.runs[2].msecs, 22000);
  EXPECT_EQ(b.summary.median, 20750);
  ASSERT_EQ(b.warnings.size(), 1u);
  EXPECT_EQ(b.warnings[0].code, "unstable-runs");
  EXPECT_EQ(b.limits.back().seconds, limits_for(20750).back().seconds);
  EXPECT_EQ(iso_time(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(iso_time(1797327150), "2026-12-15T09:32:30Z");
}

// Reports written before emulation was recorded say nothing of it, and are
// read all the same.
TEST(Report, EmulationUnknownInOlderReports) {
  Document d = report_json(sample_report("old", {20000, 20000, 20000}));
  d["machine"].erase("emulated");
  const CheckedReport back = check_report(dump_json(d));
  ASSERT_TRUE(back.report.has_value()) << back.error;
  EXPECT_EQ(back.report->machine.emulated, std::nullopt);
  d["machine"]["emulated"] = "yes";
  EXPECT_EQ(check_report(dump_json(d)).error, "machine.emulated: must be true or false or null");
}

// Of two runs the limits come from the median, not from the faster run.
TEST(Report, LimitsFromTheMedianOfTheRuns) {
  const Report r = sample_report("two", {20000, 22000});
  EXPECT_EQ(r.summary.median, 21000);
  const CheckedReport back = check_report(dump_json(report_json(r)));
  ASSERT_TRUE(back.report.has_value()) << back.error;
  ASSERT_EQ(back.report->limits.size(), 7u);
  for (std::size_t i = 0; i < 7; i++)
    EXPECT_EQ(back.report->limits[i].seconds, limits_for(21000)[i].seconds) << i;
  EXPECT_NE(back.report->limits.back().seconds, limits_for(20000).back().seconds);
}

TEST(Report, BrokenReportsAreNamedWithTheirFault) {
  const json good = json::parse(dump_json(report_json(sample_report("node-a", {21000, 20000, 22000}))));
  const struct {
    const char* name;
    std::function<void(json&)> breakit;
    const char* error;
  } cases[] = {
      {"a list", [](json& j) { j = json::array(); }, "must be a JSON object"},
      {"other format", [](json& j) { j["format"] = "hyperfine"; }, "format: \"hyperfine\" is not"},
      {"newer version", [](json& j) { j["version"] = 3; },
       "version: format version 3 is newer than this kovel reads (2)"},
      {"version zero", [](json& j) { j["version"] = 0; }, "version: 0 is out of range"},
      {"no label", [](json& j) { j.erase("label"); }, "label: missing"},
      {"no runs", [](json& j) { j.erase("runs"); }, "runs: missing"},
      {"empty runs", [](json& j) { j["runs"] = json::array(); }, "runs: holds no run"},
      {"msecs text", [](json& j) { j["runs"][1]["msecs"] = "20000"; },
       "runs[1].msecs: must be a whole number"},
      {"msecs zero", [](json& j) { j["runs"][0]["msecs"] = 0; }, "runs[0].msecs: 0 is out of range"},
      {"cpu model number", [](json& j) { j["machine"]["cpu_model"] = 5; },
       "machine.cpu_model: must be a string or null"},
      {"no machine fact", [](json& j) { j["machine"].erase("transparent_hugepages"); },
       "machine.transparent_hugepages: missing"},
      {"load of two", [](json& j) { j["machine"]["load_average"] = {1, 2}; },
       "machine.load_average: must hold three numbers"},
      {"optimised text", [](json& j) { j["build"]["optimised"] = "yes"; },
       "build.optimised: must be true or false"},
      {"other work", [](json& j) { j["work"]["calls"] = 169704431; }, "work.calls: is not the benchmark's"},
      {"median off", [](json& j) { j["summary"]["median"] = 21001; },
       "summary.median: 21001 does not match the runs (21000)"},
      {"spread off", [](json& j) { j["summary"]["spread"] = 1.0; }, "summary.spread:"},
      {"speed off", [](json& j) { j["summary"]["calls_per_second"] = 9e6; },
       "summary.calls_per_second:"},
      {"limit off", [](json& j) { j["limits"][6]["seconds"] = 410.0; },
       "limits[6].seconds: 410.0 does not match the median (410.13)"},
      {"limit a cent off", [](json& j) { j["limits"][6]["seconds"] = 410.12; },
       "limits[6].seconds: 410.12 does not match the median (410.13)"},
      {"load of a string", [](json& j) { j["machine"]["load_average"] = {1, "2", 3}; },
       "machine.load_average: must hold three numbers"},
      {"median beyond 64 bits", [](json& j) { j["summary"]["median"] = 18446744073709551615u; },
       "summary.median: 18446744073709551615 is out of range (1 to 2147483647)"},
      {"six limits", [](json& j) { j["limits"].erase(6); }, "limits: must hold 7 limits"},
      {"nurses swapped", [](json& j) { std::swap(j["limits"][0], j["limits"][1]); },
       "limits[0].nurses: 40 where 30 belongs"},
      {"warning without code", [](json& j) { j["warnings"] = {{{"message", "m"}}}; },
       "warnings[0].code: missing"},
      {"load of four", [](json& j) { j["machine"]["load_average"] = {1, 2, 3, 4}; },
       "machine.load_average: must hold three numbers"},
      {"msecs beyond 32 bits", [](json& j) { j["runs"][0]["msecs"] = 2147483648; },
       "runs[0].msecs: 2147483648 is out of range (1 to 2147483647)"},
      {"other stores", [](json& j) { j["work"]["stores"] = 72936945; }, "work.stores: is not the benchmark's"},
      // Edits that physics or the build itself contradicts.
      {"runs inflated", [](json& j) { j["runs"][0]["wall_ms"] = 14000; },
       "runs[0].msecs: 21000 ms of CPU time in 14000 ms of wall time"},
      {"CPU past the rounding", [](json& j) { j["runs"][2]["wall_ms"] = 21760; },
       "runs[2].msecs: 22000 ms of CPU time in 21760 ms"},
      {"no wall time", [](json& j) { j["runs"][1]["wall_ms"] = 0; }, "runs[1].wall_ms: 0 is out of range"},
      {"a debug build called optimised",
       [](json& j) {
         j["build"] = {{"kovel_version", "1.0.0"}, {"compiler", "GCC"}, {"build_type", "Debug"},
                       {"flags", "-O0 -g -fsanitize=address"}, {"optimised", true}, {"sanitizers", false}};
       },
       "build.optimised: is true, but the flags \"-O0 -g -fsanitize=address\" optimise nothing"},
      {"no -O called optimised", [](json& j) { j["build"]["flags"] = "-g"; }, "build.optimised: is true"},
      {"sanitizers denied",
       [](json& j) { j["build"]["flags"] = "-O2 -fsanitize=address,undefined"; },
       "build.sanitizers: is false, but the flags"},
      {"huge pages capitalised", [](json& j) { j["machine"]["transparent_hugepages"] = "Always"; },
       "machine.transparent_hugepages: \"Always\" is not one of always, madvise and never"},
      {"huge pages unparsed",
       [](json& j) { j["machine"]["transparent_hugepages"] = "[always] madvise never"; },
       "machine.transparent_hugepages: \"[always] madvise never\" is not one of"},
      {"governor capitalised", [](json& j) { j["machine"]["cpu_governor"] = "Powersave"; },
       "machine.cpu_governor: \"Powersave\" is not a governor's name"},
      {"no memory", [](json& j) { j["machine"]["memory_bytes"] = 0; },
       "machine.memory_bytes: 0 is out of range (1 to"},
      {"negative load", [](json& j) { j["machine"]["load_average"] = {-1, 0, 0}; },
       "machine.load_average: must hold three numbers of 0 or more"},
      {"started yesterday", [](json& j) { j["started"] = "yesterday"; },
       "started: \"yesterday\" is not a UTC time such as 2026-12-15T09:32:30Z"},
      {"started on no day", [](json& j) { j["started"] = "2026-02-30T09:32:30Z"; }, "started: "},
      {"started in local time", [](json& j) { j["started"] = "2026-12-15T09:32:30+01:00"; }, "started: "},
  };
  // What rounding and honest builds give is accepted.
  for (const auto& fine : std::vector<std::function<void(json&)>>{
           [](json& j) { j["runs"][2]["wall_ms"] = 21780; },  // 22000 within 20 ms and 1 %
           [](json& j) { j["build"]["flags"] = "-O2 -g -DNDEBUG"; },
           [](json& j) { j["build"]["flags"] = "unknown"; },
           [](json& j) { j["machine"]["cpu_governor"] = "schedutil"; },
           [](json& j) { j["started"] = "2028-02-29T23:59:60Z"; }}) {
    json edited = good;
    fine(edited);
    EXPECT_TRUE(check_report(edited.dump()).report.has_value()) << check_report(edited.dump()).error;
  }
  ASSERT_TRUE(check_report(good.dump()).report.has_value());
  json zero = good;
  zero["version"] = 0;
  EXPECT_EQ(check_report(zero.dump()).error, "version: 0 is out of range (1 to 9223372036854775807)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json broken = good;
    c.breakit(broken);
    const CheckedReport r = check_report(broken.dump());
    EXPECT_FALSE(r.report.has_value());
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
  for (const char* text : {"", "not json", "{\"format\":", "{} trailing"}) {
    const CheckedReport r = check_report(text);
    EXPECT_FALSE(r.report.has_value());
    EXPECT_TRUE(r.error.starts_with("not JSON")) << r.error;
  }
}

// Reports broken in their text, where the document itself would hide the
// fault: numbers beyond a double, keys twice, bytes after the end, nesting.
TEST(Report, HostileTextIsRefusedAndNamed) {
  const std::string good = dump_json(report_json(sample_report("node-a", {21000, 20800, 21100})));
  ASSERT_TRUE(check_report(good).report.has_value());
  // The good text with `from` replaced by `to` at its first place.
  const auto edit = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  const std::string digits400(400, '7');
  const struct {
    const char* name;
    std::string text, error;
  } cases[] = {
      {"1e400 in an unknown field", edit("{\"format\"", "{\"extra\":1e400,\"format\""),
       "extra: 1e400 is beyond the range of a number"},
      {"-1e309 in a run", edit("\"msecs\":21000", "\"msecs\":-1e309"),
       "runs[0].msecs: -1e309 is beyond the range of a number"},
      {"400 digits", edit("\"median\":21000", "\"median\":" + digits400),
       "summary.median: " + std::string(64, '7') + "... is beyond the range of a number"},
      {"a number as written", edit("\"median\":21000", "\"median\":2.10e4"),
       "summary.median: must be a whole number"},
      {"spread as written", edit("\"spread\":1.0144230769230769", "\"spread\":1.0200"),
       "summary.spread: 1.0200 does not match the runs (1.0144230769230769)"},
      {"median out of range as written", edit("\"median\":21000", "\"median\":99999999999999999999"),
       "summary.median: 99999999999999999999 is out of range (1 to 2147483647)"},
      {"a key twice", edit("{\"format\"", "{\"label\":\"fast\",\"format\""),
       "label: the key appears twice in one object"},
      {"a nested key twice", edit("\"os\":null", "\"os\":null,\"os\":\"x\""),
       "machine.os: the key appears twice in one object"},
      {"a key twice in a run", edit("\"msecs\":21000", "\"msecs\":21000,\"msecs\":1"),
       "runs[0].msecs: the key appears twice in one object"},
      {"NUL and garbage after the end", good + std::string("\0garbage", 8),
       "not JSON at byte " + std::to_string(good.size() + 1) + ": a NUL byte"},
      {"bytes after the end", good + "\n{}",
       "not JSON at byte " + std::to_string(good.size() + 2) + ": more after the end of the document"},
      {"cut short", good.substr(0, 40), "not JSON at byte 41: syntax error while parsing"},
      {"nested deep", edit("\"warnings\":[]", "\"warnings\":" + std::string(100, '[') + std::string(100, ']')),
       "warnings[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: nested deeper than any report (16 levels)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckedReport r = check_report(c.text);
    EXPECT_FALSE(r.report.has_value());
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
}

class Renderers : public testing::Test {
 protected:
  void SetUp() override {
    reports = {{"a.json", sample_report("node-a", {20000, 19800, 20100})},
               {"b.json", sample_report("fast|<node> & \"co\"\x1b[2J", {10000, 10000, 10100})},
               {"c.json", sample_report("slow", {40000, 40000, 40000})}};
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
  EXPECT_NE(text.find("1.00x baseline"), std::string::npos) << text;
  EXPECT_NE(text.find("2.00x"), std::string::npos) << text;
  EXPECT_NE(text.find("0.50x"), std::string::npos) << text;
  EXPECT_NE(text.find("fast|<node> & \"co..."), std::string::npos) << "cut to 20 columns: " << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no control byte reaches the terminal";
  EXPECT_NE(text.find("781.20 s"), std::string::npos) << text;

  const std::string md = render_markdown(Comparison{rows, {}, false});
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = md.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(md.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 5u) << md;
  for (const std::string& line : lines) {
    // Cells are separated by unescaped bars: 7 columns and 7 limits.
    int bars = 0;
    for (std::size_t i = 0; i < line.size(); i++) bars += line[i] == '|' && (i == 0 || line[i - 1] != '\\');
    EXPECT_EQ(bars, 15) << line;
  }
  EXPECT_NE(lines[0].find("120 nurses (s)"), std::string::npos);
  EXPECT_NE(lines[3].find("fast\\|&lt;node&gt; &amp; \"co\"\\x1b\\[2J"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("| 100.80 | 176.40 | 252.00 | 327.60 | 478.80 | 630.00 | 781.20 |"),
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

// What the report's own data imply is shown, however the stated warnings
// were edited.
TEST(Comparison, VerdictRecomputedFromTheReportsOwnData) {
  Report edited = sample_report("edited", {10000, 30000, 20000});
  edited.machine.transparent_hugepages = "always";
  edited.build.sanitizers = true;
  edited.warnings = {{"busy-machine", "stated by the report"}};
  Report honest = sample_report("honest", {20000, 20100, 20200});
  const std::vector<CompareRow> rows = compare_rows({{"e.json", edited}, {"h.json", honest}}, 0);
  EXPECT_EQ(rows[0].warnings, (std::vector<std::string>{"unstable-runs", "huge-pages-always",
                                                        "unoptimised-build", "busy-machine"}));
  EXPECT_EQ(rows[0].unstated,
            (std::vector<std::string>{"unstable-runs", "huge-pages-always", "unoptimised-build"}));
  EXPECT_EQ(verdict_text(rows[0]),
            "unstable-runs, huge-pages-always, unoptimised-build, busy-machine, edited");
  EXPECT_TRUE(rows[1].warnings.empty());
  EXPECT_TRUE(rows[1].unstated.empty());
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
      Report r = sample_report(std::to_string(i), {medians[i], medians[i], medians[i]});
      if (change_last && i + 1 == medians.size()) change_last(r.machine);
      reports.emplace_back("t.json", r);
    }
    std::vector<bool> marks;
    for (const CompareRow& row : compare_rows(reports, 0)) marks.push_back(row.outlier);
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
    reports.emplace_back("t.json", sample_report("t", {m, m, m}));
  const std::vector<CompareRow> rows = compare_rows(reports, 0);
  EXPECT_EQ(verdict_text(rows[3]), "outlier for its CPU");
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

  // Markdown: every row keeps its 14 columns, and nothing forms a link, an
  // image, an address or HTML.
  const std::string md = render_markdown(Comparison{rows, {}, false});
  std::size_t rowcount = 0;
  for (std::size_t at = 0, nl; (nl = md.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = md.substr(at, nl - at);
    int bars = 0;
    for (std::size_t i = 0; i < line.size(); i++) bars += line[i] == '|' && (i == 0 || line[i - 1] != '\\');
    EXPECT_EQ(bars, 15) << line;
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
      compare_rows({{"a.json", sample_report("fast", {2, 2, 2})},
                   {"b.json", sample_report("slow", {2000000000, 2000000000, 2000000000})}},
                  0);
  EXPECT_NE(render_text(Comparison{rows, {}, false}).find("0.0000000010x"), std::string::npos) << render_text(Comparison{rows, {}, false});
  const std::string svg = render_svg(Comparison{rows, {}, false});
  EXPECT_EQ(svg.find("e+"), std::string::npos);
  EXPECT_NE(svg.find(">2000000 s<"), std::string::npos);
  const std::vector<CompareRow> short_ = compare_rows({{"a.json", sample_report("a", {150, 150, 150})}}, 0);
  EXPECT_NE(render_svg(Comparison{short_, {}, false}).find(">0.15 s<"), std::string::npos) << render_svg(Comparison{short_, {}, false});
}

}  // namespace
