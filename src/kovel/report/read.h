// Reading a report back, checked: one reader for each section of the
// document (machine, build, work, runs, summary, warnings, limits), every
// field with its type and range, the work done, the summary against the
// runs and the limits against the median.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kovel/report/model.h"

// The largest report kovel reads. A report of 1,000 runs (about 130 bytes
// each) with the longest label and every machine fact is under 200 KB; a
// larger file is refused unread.
inline constexpr std::size_t REPORT_MAX_BYTES = 1 << 20;
// How far a run's CPU time may pass its wall time before the report is
// refused: the two clocks are read apart and count in whole milliseconds,
// so a few milliseconds and a hundredth are rounding; more than that no
// search of one thread can spend.
inline std::int64_t cpu_time_allowance(std::int64_t wall_ms) { return 20 + wall_ms / 100; }

// The fastest clock a report may state, in MHz: no CPU has run faster than
// about 9,100 MHz, even overclocked under liquid nitrogen, and no CPU sold
// runs above 6,200.
inline constexpr double MHZ_MAX = 10000;

// How far a block's latency may lie below a smaller block's before the
// report is refused: a larger block is never served faster, but two
// latencies that a cache serves alike can come out in either order by
// noise (another program, a clock change between the measurements), seen
// within about a tenth; a quarter is no measurement's noise.
inline constexpr double LATENCY_ORDER_MARGIN = 1.25;

// The words a stated warning code is made of: lower-case letters, words
// joined by '-', as kovel's own codes are; "stable" is the verdict itself.
bool is_warning_code(std::string_view code);

// A report read back: the report, or what is wrong with it ("field: reason").
struct CheckedReport {
  std::optional<Report> report;
  std::string error;
};

// Parses and checks a report: JSON, the format name and a version this
// kovel reads, then each section.
CheckedReport check_report(std::string_view text);
