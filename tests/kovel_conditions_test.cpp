// What a calibration sees of the machine it runs on, for real on this one:
// the load of other programs beside it, and a table that is not held in a
// cache. Each test runs alone (the test runner runs nothing beside them).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
// slept. Nothing where it is quiet, and in CI (CI set), where the test
// must run and may fail.
std::optional<std::string> busy_now() {
  if (const char* ci = std::getenv("CI"); ci != nullptr && *ci != '\0') return std::nullopt;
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
  const Outcome o = runshell(kovel + " calibrate --runs 1 --json --quiet");
  ASSERT_EQ(o.status, 0) << o.err;
  const json j = json::parse(o.out);
  EXPECT_FALSE(has(codes(j), "background-load")) << j["runs"] << j["warnings"];
  // This machine's table is in main memory, however large its cache says
  // it is.
  EXPECT_FALSE(has(codes(j), "table-in-cache")) << j["machine"]["memory_latency"];
  std::cout << "memory latency: " << j["machine"]["memory_latency"]
            << "; others busy: " << j["runs"][0]["others_busy"] << "\n";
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

}  // namespace
