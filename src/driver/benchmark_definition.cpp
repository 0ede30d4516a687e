/*
 * Sets up the benchmark position, solves it once and reports the score, the work counts and the
 * CPU time, or why it failed. solve_position readies the table first, then copies the results out
 * of shared variables, so two solves must not overlap. The remaining functions turn such results
 * into messages and the time-limit table.
 */
#include "driver/benchmark_definition.h"

#include <cstdio>

#include "board/board.h"
#include "platform/cpuclock.h"
#include "search/search.h"
#include "table/table.h"

void setupbenchmark() {
  reset();
  for (const char* p = FIXED_OPENING; *p != '\0'; p++) makemove(*p - '1');
}

namespace {

// Makes the table ready for a search: allocated on the first search and
// cleared, and cleared again only when an earlier search stored in it.
bool table_ready() {
  if (ht == nullptr) {
    if (!trans_init()) return false;
    emptyTT();
  } else if (posed != 0) {
    emptyTT();
  }
  return true;
}

}  // namespace

SolveRun solve_position(const std::function<void()>& before_solve,
                        const std::function<void()>& after_solve) {
  SolveRun run;
  // Asked before solve runs; the same answer later decides whether posed belongs to this solve.
  const bool searches = root_decision() == SCORE_UNKNOWN;
  if (searches && !table_ready()) {
    run.failure = SolveRun::Failure::NoTable;
    return run;
  }
  abcalls = 0;
  if (before_solve) before_solve();
  run.score = solve();
  if (after_solve) after_solve();
  if (clockerror != 0) {
    run.failure = SolveRun::Failure::Clock;
    run.clock_error = clockerror;
  }
  run.calls = abcalls;
  // Without a search, posed may still hold an earlier search's count, so 0 is reported instead.
  run.stores = searches ? posed : 0;
  run.msecs = msecs;
  return run;
}

SolveRun run_benchmark(const std::function<void()>& before_solve,
                           const std::function<void()>& after_solve) {
  setupbenchmark();
  return solve_position(before_solve, after_solve);
}

std::string table_allocation_message() {
  return "cannot allocate the transposition table (" +
         std::to_string(sizeof(TableEntry) * TABLE_ENTRIES) + " bytes)";
}

std::string clock_failure_message(int error) {
  return std::string("cannot read the user CPU time (") + platform::CPU_CLOCK_CALL +
         "): " + platform::system_error_text(error);
}

std::string limitstext(std::int32_t msecs) {
  const double factor = msecs * SECONDS_PER_UNIT_MS;
  std::string text = LIMITS_HEADING;
  text += '\n';
  for (const int n : NURSE_COUNTS) {
    // The largest limit, about 2^31 ms times the largest factor, takes far
    // fewer than the line's bytes.
    char line[128];
    const int len = std::snprintf(line, sizeof line, "%d nurses ---> %.2f seconds\n", n,
                                  limitseconds(n, factor));
    text.append(line, static_cast<std::size_t>(len));
  }
  return text;
}

bool printlimits(std::FILE* out, std::int32_t msecs) {
  const std::string text = limitstext(msecs);
  std::fwrite(text.data(), 1, text.size(), out);
  // The error flag of a stream is sticky, so an earlier failed write counts too. Text still in the
  // buffer has not been tested; the caller must flush to learn of that.
  return std::ferror(out) == 0;
}
