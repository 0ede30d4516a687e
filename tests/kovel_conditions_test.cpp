// What a calibration sees of the machine it runs on, for real on this one:
// the load of other programs beside it, and a table that is not held in a
// cache. Each test runs alone (the test runner runs nothing beside them).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "kovelrun.h"
#include "platform/machine.h"
#include "testutil.h"

namespace {

using namespace kovelrun;
using nlohmann::json;

std::vector<std::string> codes(const json& report) {
  std::vector<std::string> out;
  for (const json& w : report["warnings"]) out.push_back(w["code"]);
  return out;
}

bool has(const std::vector<std::string>& codes, const char* code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Why this machine is too busy now for a test that needs it quiet: other
// programs kept half a CPU or more busy over one second, while this one
// slept. Nothing where it is quiet. CI machines are shared too, so this
// holds there as well.
std::optional<std::string> busy_now() {
  const auto before = platform::read_cpu_times();
  sleep(1);
  const auto after = platform::read_cpu_times();
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (!before || !after || after->total_ms <= before->total_ms || cpus < 1) return std::nullopt;
  const double busy = double(after->busy_ms - before->busy_ms) / double(after->total_ms - before->total_ms) * double(cpus);
  if (busy < 0.5) return std::nullopt;
  return "the machine is busy: other programs kept " + std::to_string(busy).substr(0, 4) +
         " CPUs busy over a second before the test";
}

TEST(Conditions, AQuietMachineShowsNoLoadAndNoCachedTable) {
  if (const auto reason = busy_now()) {
    std::cout << "skipped: " << *reason << "\n";
    GTEST_SKIP() << *reason;
  }
  // Three runs: one reading of the memory probe may meet a host's passing
  // noise, the median of three shows a bias.
  const Outcome o = runshell(kovel + " calibrate --runs 3 --json --quiet");
  ASSERT_EQ(o.status, 0) << o.err;
  const json j = json::parse(o.out);
  // Others who came while it ran make the machine no longer quiet: the runs
  // say so themselves, and the test has nothing left to judge.
  double busy_cpus = 0;
  for (const json& run : j["runs"]) {
    const double others = run["others_busy"].is_number() ? run["others_busy"].get<double>() : 0;
    busy_cpus = std::max(busy_cpus, others * double(std::max<long>(1, sysconf(_SC_NPROCESSORS_ONLN) - 1)));
  }
  if (busy_cpus >= 0.25) {
    std::cout << "skipped: other programs kept " << busy_cpus << " CPUs busy during a run\n";
    GTEST_SKIP() << "other programs kept " << busy_cpus << " CPUs busy during a run";
  }
  EXPECT_FALSE(has(codes(j), "background-load")) << j["runs"] << j["warnings"];
  // This machine's table is in main memory, however large its cache says
  // it is.
  EXPECT_FALSE(has(codes(j), "table-in-cache")) << j["machine"]["memory_latency"];
  // Nothing shares the runs' core; on a machine of one thread a core there
  // is no other thread to have a share.
  EXPECT_FALSE(has(codes(j), "shared-core")) << j["runs"];
  if (platform::core_siblings(0).empty()) {
    for (const json& run : j["runs"]) EXPECT_TRUE(run["sibling_busy"].is_null()) << j["runs"];
  }
  // The memory probe reads the same before the search as after it, which
  // pushed its path out of the caches: the medians of the runs' readings
  // within a quarter, as latencies a cache serves alike are (the probe warms
  // its path before each reading).
  std::vector<double> before, after;
  for (const json& run : j["runs"])
    if (run["memory_before_ns"].is_number() && run["memory_after_ns"].is_number())
      before.push_back(run["memory_before_ns"]), after.push_back(run["memory_after_ns"]);
  if (before.size() == 3) {
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_LE(std::max(before[1], after[1]) / std::min(before[1], after[1]), 1.25)
        << "median " << before[1] << " ns before, " << after[1] << " after";
  }
  std::cout << "memory latency: " << j["machine"]["memory_latency"] << "; runs: " << j["runs"] << "\n";
}

TEST(Conditions, AProgramBusyBesideTheRunIsSeen) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one CPU: there is no other CPU to be busy";
  // One CPU-bound program beside the calibration, for as long as it runs.
  const Outcome o = runshell("sh -c 'while :; do :; done' & busy=$!; " + kovel +
                             " calibrate --runs 1 --json --quiet; status=$?; kill $busy; exit $status");
  ASSERT_EQ(o.status, 0) << o.err;
  const json j = json::parse(o.out);
  EXPECT_TRUE(has(codes(j), "background-load")) << j["runs"] << j["warnings"];
  std::cout << "others busy beside a busy program: " << j["runs"][0]["others_busy"] << "\n";
}

// A program busy on the search's own CPU, and another on a CPU beside it:
// the search waits for its CPU about as long as it runs, and its own wait
// (not the system's pressure, which the busy CPU beside it waters down)
// says so, as cpu-contention.
TEST(Conditions, AProgramOnTheSearchsOwnCpuIsSeenAsItsWait) {
  if (!platform::thread_cpu_wait_ns()) GTEST_SKIP() << "this system keeps no scheduler statistics of a thread";
  if (platform::read_cpu_kinds()) GTEST_SKIP() << "kovel places the search on the fastest kind of CPU itself here";
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  const std::string own = std::to_string(cpus.front()), beside = std::to_string(cpus.back());
  const std::string busy = "timeout 600 sh -c 'while :; do :; done'";
  const Outcome o = runshell("taskset -c " + own + " " + busy + " & a=$!; taskset -c " + beside + " " + busy +
                             " & b=$!; taskset -c " + own + " " + kovel +
                             " calibrate --runs 1 --json --quiet; status=$?; kill $a $b; exit $status");
  ASSERT_EQ(o.status, 0) << o.err;
  const json j = json::parse(o.out);
  const json& run = j["runs"][0];
  ASSERT_TRUE(run["cpu_wait_ms"].is_number_integer()) << run;
  EXPECT_GE(run["cpu_wait_ms"].get<std::int64_t>() * 3, run["msecs"].get<std::int64_t>()) << run;
  EXPECT_TRUE(has(codes(j), "cpu-contention")) << run << j["warnings"];
  std::cout << "the search's own wait beside a program on its CPU: " << run["cpu_wait_ms"] << " ms for "
            << run["msecs"] << " ms of CPU time\n";
}

}  // namespace
