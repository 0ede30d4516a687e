// The checks that relate one field of a report to another, after each
// field was read on its own: the facts that cannot be true together (a run
// on a CPU the machine does not have, more CPU time than wall time, steal
// beyond all the CPUs' time, latencies out of the order of their blocks,
// an optimised build whose flags optimise nothing, a kovel that never
// wrote the report's format), and the summary and the limits against the
// runs they are drawn from.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kovel/report/model.h"

// How far a run's CPU time may pass its wall time before the report is
// refused: the two clocks are read apart and count in whole milliseconds,
// so a few milliseconds and a hundredth are rounding; more than that no
// search of one thread can spend.
inline std::int64_t cpu_time_allowance(std::int64_t wall_ms) { return 20 + wall_ms / 100; }

// The fastest the benchmark's work can be done: no CPU retires much more
// than 40 billion instructions a second on one thread (6 GHz, six or seven
// a cycle), and each call of the search takes at least 20 (the scan for
// the opponent's wins, the table's probe and store, the move loop), so no
// machine makes more than 2 billion calls a second, and the benchmark's
// 169,704,432 calls take at least 85 ms of CPU time. A run faster than that
// was not measured (this machine makes about 7.6 million a second).
inline constexpr double FASTEST_CALLS_PER_SECOND = 2e9;
std::int32_t fastest_possible_msecs();

// How far a run's stalls may pass its wall time: the stalls are read just
// outside the search's clock, a few milliseconds before and after it.
inline constexpr std::int64_t STALL_ALLOWANCE_MS = 20;

// How far a block's latency may lie below a smaller block's before the
// report is refused: a larger block is never served faster, but two
// latencies that a cache serves alike can come out in either order by
// noise (another program, a clock change between the measurements), seen
// within about a tenth; a quarter is no measurement's noise.
inline constexpr double LATENCY_ORDER_MARGIN = 1.25;

// Checks the report read from `doc` (whose text is `text`, for quoting a
// figure as the file writes it); throws reading::Bad naming the field at
// fault.
void check_consistency(const nlohmann::json& doc, std::string_view text, const Report& report);
