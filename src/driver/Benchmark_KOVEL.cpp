// Calibration benchmark: times the exact solve of a fixed four-in-a-row
// position in user CPU time and prints, per problem size, how long a solver
// may run per stage on this machine.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/benchmark.h"
#include "platform/cpuclock.h"
#include "search/search.h"
#include "table/table.h"

int main() {
  platform::setupstdio();
  if (!trans_init()) {
    std::fprintf(stderr,
                 "Benchmark_KOVEL: cannot allocate the transposition table (%zu bytes)\n",
                 sizeof(TableEntry) * TABLE_ENTRIES);
    return 1;
  }
  setupbenchmark();
  emptyTT();
  solve();
  if (clockerror != 0) {
    std::fprintf(stderr, "Benchmark_KOVEL: %s\n", platform::clockfailure(clockerror).c_str());
    return 1;
  }
  if (!printlimits(stdout, msecs) || std::fflush(stdout) != 0) {
    const int err = errno;
    std::fprintf(stderr, "Benchmark_KOVEL: cannot write the time-limit table: %s\n",
                 std::strerror(err));
    return 1;
  }
  return 0;
}
