// The tests of the built kovel tool that run the benchmark's whole search:
// the benchmark position solved, and real calibrations in child processes.
#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/benchmark_definition.h"
#include "platform/machine.h"
#include "platform/procfs.h"
#include "kovel/text/numbers.h"
#include "kovel/report/model.h"
#include "kovelrun.h"
#include "testutil.h"

namespace {

using nlohmann::json;
using namespace kovelrun;

TEST(Solve, KnownPositions) {
  const Outcome o = runshell(kovel + " solve 14142424 616161 13333111");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  const auto got = lines(o.out);
  ASSERT_EQ(got.size(), 3u) << o.out;
  EXPECT_EQ(got[0], "14142424 loss calls=0 stores=0 msecs=1");
  EXPECT_EQ(got[1], "616161 win calls=0 stores=0 msecs=1");
  EXPECT_TRUE(got[2].starts_with("13333111 draw calls=169704432 stores=72936946 msecs=")) << got[2];
}

// The one full calibration of the suite: on a terminal, with a report. As
// many runs as the median needs, at least 3 and at most 4, to within 50 %:
// any three runs of this search agree that well, so it stops at 3, whose
// interval holds the median with 75 % confidence, too little to show.
TEST_F(TempDir, CalibrateRecordsTheRunTheMachineAndTheBuild) {
  const std::string report = dir + "/report.json", out = dir + "/out.txt", log = dir + "/tty.log";
  // Standard error is a terminal (script's), standard output a file.
  const Outcome o = runshell("script -qefc \"" + kovel +
                             " calibrate --runs auto --min-runs 3 --max-runs 4 --precision 50 --strict "
                             "--label 'node 7' --output " + report + " >" + out + "\" " + log);
  EXPECT_EQ(o.status, 3) << o.out << o.err;  // --strict: three runs are too few for 95 %

  const std::string tty = slurp(log);
  EXPECT_TRUE(contains(tty, "run 1 (at most 4) \u00b7 0 s in this run \u00b7 1 min 15 s to 1 min 40 s, at 25 s a run"))
      << tty;
  EXPECT_TRUE(contains(tty, "run 3 (at most 4) \u00b7 ")) << tty;
  EXPECT_TRUE(contains(tty, " left")) << tty;
  // Three runs' interval holds the median with 75 %: no precision is shown.
  EXPECT_FALSE(contains(tty, "(target \u00b1")) << tty;
  // Each drawing fits the terminal (80 columns where it tells none) less one.
  int drawings = 0;
  for (std::size_t at = tty.find('\r'); at != std::string::npos; at = tty.find('\r', at + 1)) {
    // A drawing runs from a carriage return to the erasure of the rest of
    // the line; the warnings after the last one are lines of their own.
    const std::size_t end = tty.find_first_of("\r\n\x1b", at + 1);
    if (end == std::string::npos || tty[end] != '\x1b') continue;
    const std::string drawn = tty.substr(at + 1, end - at - 1);
    drawings += drawn.empty() ? 0 : 1;
    EXPECT_LE(std::count_if(drawn.begin(), drawn.end(), [](char c) { return (c & 0xc0) != 0x80; }), 79) << drawn;
  }
  EXPECT_GE(drawings, 3) << tty;
  EXPECT_TRUE(contains(tty, "\r\x1b[K\r")) << "the progress line is cleared";
  EXPECT_TRUE(contains(tty, "kovel: warning [too-few-runs]: only 3 runs")) << tty;

  const json j = json::parse(slurp(report));
  EXPECT_EQ(j["format"], "kovel-calibration");
  EXPECT_EQ(j["version"], REPORT_VERSION);
  // The report is valid against its format's JSON Schema, as an
  // independent validator (Debian's python3-jsonschema) reads it.
  const Outcome valid = runshell("/usr/bin/python3 " + std::string(KOVEL_FIXTURES) + "/../report-schema.py " +
                                 std::string(KOVEL_FIXTURES) + "/../../docs/schema --report " + report);
  if (valid.status == 77) {
    std::cout << "the report's schema was not checked: " << valid.out;
  } else {
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  }
  EXPECT_EQ(j["label"], "node 7");
  EXPECT_EQ(j["machine"]["logical_cpus"], sysconf(_SC_NPROCESSORS_ONLN));
  const auto thp = platform::read_system_file("/sys/kernel/mm/transparent_hugepage/enabled");
  if (thp && platform::parse_selected(*thp)) {
    EXPECT_EQ(j["machine"]["transparent_hugepages"], *platform::parse_selected(*thp));
  } else {
    EXPECT_TRUE(j["machine"]["transparent_hugepages"].is_null());
  }
  EXPECT_EQ(j["work"]["calls"], BENCHMARK_AB_CALLS);
  EXPECT_EQ(j["work"]["stores"], BENCHMARK_STORES);
  EXPECT_EQ(j["work"]["result"], "draw");
#ifdef KOVEL_SANITIZE
  EXPECT_EQ(j["build"]["sanitizers"], true);
#else
  EXPECT_EQ(j["build"]["sanitizers"], false);
  EXPECT_EQ(j["build"]["optimised"], true);
  EXPECT_EQ(j["build"]["flags"], "-O3 -DNDEBUG");
#endif
  ASSERT_EQ(j["runs"].size(), 3u);
  std::vector<std::int32_t> ms;
  for (const json& run : j["runs"]) {
    ms.push_back(run["msecs"].get<std::int32_t>());
    EXPECT_GE(ms.back(), 1000);
    EXPECT_GE(run["wall_ms"].get<int>() + 50, ms.back() - 1);
    EXPECT_TRUE(run["involuntary_switches"].is_number_integer());
  }
  std::vector<std::int32_t> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  const std::int32_t m = sorted[1];
  // Every fact of the machine and the run is there, known or null.
  for (const char* key : {"cache_bytes", "cpu_kinds", "frequency_driver", "energy_preference",
                          "memory_latency"})
    EXPECT_TRUE(j["machine"].contains(key)) << key;
  for (const char* key :
       {"affinity", "cpus", "mhz", "others_busy", "sibling_busy", "throttle_events", "huge_page_bytes"})
    EXPECT_TRUE(j["runs"][0].contains(key)) << key;
  // What Linux always tells: the CPU the run was on, the others' load and
  // the huge pages of its table; and the latencies, measured.
  EXPECT_TRUE(j["runs"][0]["cpus"].is_array()) << j["runs"][0];
  EXPECT_TRUE(j["runs"][0]["others_busy"].is_number()) << j["runs"][0];
  EXPECT_TRUE(j["runs"][0]["huge_page_bytes"].is_number_integer()) << j["runs"][0];
  // Each run's probes, before and after its search, in plausible units: a
  // random access to memory takes 10 ns to 5 us, a multiply-add step
  // 0.05 ns to 100 ns; the pressure, where Linux counts it, is a duration.
  for (const json& run : j["runs"]) {
    for (const char* key : {"memory_before_ns", "memory_after_ns"}) {
      ASSERT_TRUE(run[key].is_number()) << key << run;
      EXPECT_GT(run[key].get<double>(), 10) << key;
      EXPECT_LT(run[key].get<double>(), 5000) << key;
    }
    for (const char* key : {"clock_before_ns", "clock_after_ns"}) {
      ASSERT_TRUE(run[key].is_number()) << key << run;
      EXPECT_GT(run[key].get<double>(), 0.05) << key;
      EXPECT_LT(run[key].get<double>(), 100) << key;
    }
    for (const char* key : {"cpu_pressure_ms", "memory_pressure_ms"}) {
      EXPECT_TRUE(run.contains(key)) << key;
      if (!run[key].is_null()) {
        EXPECT_GE(run[key].get<std::int64_t>(), 0) << key;
      }
    }
    // The search's own wait for its CPU, where the system counts a thread's
    // (the reader has held it, with the CPU time, within the wall time).
    if (platform::thread_cpu_wait_ns()) {
      ASSERT_TRUE(run["cpu_wait_ms"].is_number_integer()) << run;
      EXPECT_GE(run["cpu_wait_ms"].get<std::int64_t>(), 0);
    }
  }
  const json& latency = j["machine"]["memory_latency"];
  ASSERT_TRUE(latency.is_object()) << j["machine"];
  EXPECT_LT(latency["cache_ns"].get<double>(), latency["table_ns"].get<double>()) << latency;
  EXPECT_EQ(latency["table_bytes"], 66448552);
  EXPECT_EQ(j["summary"]["median"], m);
  EXPECT_EQ(j["summary"]["min"], sorted[0]);
  EXPECT_NEAR(j["summary"]["calls_per_second"].get<double>(), 169704432.0 * 1000 / m, 1.0);
  // Three runs: the interval is the fastest to the slowest, at 75 %.
  const json& interval = j["summary"]["interval"];
  EXPECT_EQ(interval["low"], j["summary"]["min"]);
  EXPECT_EQ(interval["high"], j["summary"]["max"]);
  EXPECT_DOUBLE_EQ(interval["coverage"].get<double>(), 0.75);
  EXPECT_LE(j["summary"]["precision"].get<double>(), 0.5);
  const json table = json::parse(runshell(kovel + " limits --json --msecs " + std::to_string(m)).out);
  ASSERT_EQ(j["limits"].size(), table["limits"].size());
  for (std::size_t i = 0; i < table["limits"].size(); i++)
    EXPECT_EQ(j["limits"][i]["seconds"], table["limits"][i]["seconds"]) << i;
  bool fewruns = false;
  for (const json& w : j["warnings"]) fewruns |= w["code"] == "too-few-runs";
  EXPECT_TRUE(fewruns) << j["warnings"];

  // The text output: today's lines, the verdict, the table and how
  // precise it is.
  const std::string text = slurp(out);
  EXPECT_TRUE(text.starts_with("runs (ms): " + grouped(ms[0]) + " ")) << text;
  EXPECT_TRUE(contains(text, "\nverdict: ")) << text;
  EXPECT_TRUE(contains(text, limitstext(m) + "The median is known to \u00b1")) << text;
  EXPECT_TRUE(contains(text, "(75 % interval ")) << text;

  // compare reads what calibrate wrote.
  const Outcome c = runshell(kovel + " compare " + report);
  EXPECT_EQ(c.status, 3) << c.err;  // three runs are too few: calibrate again
  EXPECT_TRUE(contains(c.out, "node 7")) << c.out;
  EXPECT_TRUE(contains(c.out, "\n  calibrate again: ")) << c.out;
}

// The child is stopped for two seconds in the middle of its search: the
// wall time grows by that much and the measured CPU time does not. Its
// standard output fails, which is reported after the report was written.
TEST_F(TempDir, CalibrateCountsCpuTimeAndReportsAnOutputFailure) {
  const std::string report = dir + "/report.json";
  const auto started = std::chrono::steady_clock::now();
  const Outcome o = runshell(
      kovel + " calibrate --runs 1 --output " + report + " >/dev/full & p=$!; c=''; "
              "for i in $(seq 200); do c=$(pgrep -P $p); [ -n \"$c\" ] && break; sleep 0.05; done; "
              "sleep 3; kill -STOP $c; sleep 2; kill -CONT $c; wait $p");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(contains(o.err, "kovel: cannot write to standard output: No space left on device")) << o.err;
  const json j = json::parse(slurp(report));
  const std::int64_t msecs = j["runs"][0]["msecs"], wall = j["runs"][0]["wall_ms"];
  EXPECT_GE(wall - msecs, 1500) << "msecs " << msecs << ", wall_ms " << wall;
  // Other programs on a shared machine stretch the wall time too, but the
  // search's wall time lies within the whole calibration's.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_LE(wall, elapsed.count()) << "wall_ms " << wall << " in a calibration of " << elapsed.count() << " ms";
}

TEST(Calibrate, AClockFailureIsNamed) {
  const Outcome o = runshell("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" +
                             std::string(FAILCLOCK_LIBRARY) + " " + kovel + " calibrate --runs 1");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(contains(o.err, "kovel: run 1 of 1 failed: cannot read the user CPU time (getrusage)"))
      << o.err;
}

}  // namespace
