// Calibration benchmark: times the exact solve of a fixed four-in-a-row
// position in user CPU time and prints, per problem size, how long a solver
// may run per stage on this machine.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/benchmark_definition.h"
#include "platform/cpuclock.h"
#include "platform/system.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "Benchmark_KOVEL: %s\n", message.c_str());
  return 1;
}

int measure() {
  // Someone watching a terminal learns why nothing shows for a while; the
  // table on standard output stays the only output there.
  if (platform::is_progress_terminal())
    std::fputs("Benchmark_KOVEL: measuring this machine's speed; this takes about 20 to 50 "
               "seconds\n",
               stderr);
  const SolveRun run = run_benchmark();
  switch (run.failure) {
    case SolveRun::Failure::NoTable: return fail(table_allocation_message());
    case SolveRun::Failure::Clock: return fail(clock_failure_message(run.clock_error));
    case SolveRun::Failure::None: break;
  }
  if (!printlimits(stdout, run.msecs) || std::fflush(stdout) != 0) {
    const int err = errno;
    return fail(std::string("cannot write the time-limit table: ") + std::strerror(err));
  }
  return 0;
}

}  // namespace

int main() {
  platform::setup_stdio();
  const int status = measure();
  // Started from the file manager on Windows, the window stays until read.
  platform::hold_console_window();
  return status;
}
