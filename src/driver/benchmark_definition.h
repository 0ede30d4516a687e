// The benchmark's definition: its fixed position, the work one solve of it
// does, one solve of a position as the benchmark makes it, and the
// time-limit table it prints.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "table/score.h"

// The built-in opening, in column digits 1..7, player 0 first.
inline constexpr char FIXED_OPENING[] = "13333111";

// The work of one solve of the benchmark position: its result is a draw,
// found with this many calls of ab and this many table stores.
inline constexpr std::uint64_t BENCHMARK_AB_CALLS = 169704432;
inline constexpr std::uint64_t BENCHMARK_STORES = 72936946;
inline constexpr int BENCHMARK_SCORE = SCORE_DRAW;

// Nurse counts of the time-limit lines, in output order.
inline constexpr std::array<int, 7> NURSE_COUNTS = {30, 40, 50, 60, 80, 100, 120};

// Seconds one time unit lasts per measured millisecond.
inline constexpr double SECONDS_PER_UNIT_MS = 6.3e-05;

inline constexpr char LIMITS_HEADING[] =
    "For each stage, you can run your solver for the following time:";

// Time units a solver gets per stage for n nurses.
inline int run_time(int n) { return 3 * n - 50; }

// Seconds per stage for n nurses, from the factor msecs * SECONDS_PER_UNIT_MS
// formed once by the caller.
inline double limitseconds(int n, double factor) { return run_time(n) * factor; }

// Empties the position and replays FIXED_OPENING into it.
void setupbenchmark();

// What one solve of a position did.
struct SolveRun {
  enum class Failure {
    None,
    NoTable,  // the table could not be allocated; nothing was searched
    Clock,    // the CPU clock could not be read: `clock_error` says why
  };
  Failure failure = Failure::None;
  int clock_error = 0;
  int score = 0;
  std::uint64_t calls = 0, stores = 0;  // of this solve alone
  std::int32_t msecs = 0;
};

// Solves the position on the board, timing the search alone. A position
// that needs a search gets the table first: allocated on the first call in
// the process and cleared, its memory touched before the clock starts, and
// cleared again when an earlier search stored in it; a position solve
// decides at once needs none. `before_solve` and `after_solve`, when given,
// are called right before and right after solve, outside the interval it
// times. The position must be one solve takes (reached by legal moves, not
// full).
SolveRun solve_position(const std::function<void()>& before_solve = {},
                        const std::function<void()>& after_solve = {});

// One run of the benchmark, as the benchmark program makes it: sets up the
// benchmark position and solves it.
SolveRun run_benchmark(const std::function<void()>& before_solve = {},
                       const std::function<void()>& after_solve = {});

// The message for a table that could not be allocated, with its size.
std::string table_allocation_message();

// The message for a failed CPU clock reading, naming the call and the
// system's error: "cannot read the user CPU time (getrusage): ...". The
// system's text is as it gives it.
std::string clock_failure_message(int error);

// Writes the heading and one line per nurse count for the measured msecs.
// Returns false when the stream reports a write error.
bool printlimits(std::FILE* out, std::int32_t msecs);

// The same table as text.
std::string limitstext(std::int32_t msecs);
