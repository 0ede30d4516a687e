// The benchmark's fixed position and the time-limit table it prints.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

// The built-in opening, in column digits 1..7, player 0 first.
inline constexpr char FIXED_OPENING[] = "13333111";

// The work of one solve of the benchmark position: its result is a draw,
// found with this many calls of ab and this many table stores.
inline constexpr std::uint64_t BENCHMARK_AB_CALLS = 169704432;
inline constexpr std::uint64_t BENCHMARK_STORES = 72936946;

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

// Writes the heading and one line per nurse count for the measured msecs.
// Returns false when the stream reports a write error.
bool printlimits(std::FILE* out, std::int32_t msecs);

// The same table as text.
std::string limitstext(std::int32_t msecs);
