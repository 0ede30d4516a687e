// A calibration: its runs with the conditions of each, the figures drawn
// from them, the warnings about how far they can be trusted, and the limits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kovel/report/build.h"
#include "platform/machine.h"

using platform::MachineFacts;

// One run of the benchmark search in a child process, as the child
// measured it and as the report keeps it.
struct RunRecord {
  std::int32_t msecs;   // user CPU ms of the search plus one
  std::int64_t wall_ms; // wall-clock ms of the search
  std::optional<std::int64_t> involuntary_switches;  // context switches forced on it
  std::optional<std::int64_t> steal_ms;  // hypervisor steal during it, all CPUs
  // The CPUs the run was kept on, where it was kept (the fastest kind of a
  // machine with CPUs of different kinds), and those it was seen on; empty
  // where not kept, or not known.
  std::vector<int> affinity;
  std::vector<int> cpus;
  std::optional<double> mhz;          // the mean clock of its CPUs while it ran
  std::optional<double> others_busy;  // share of the other CPUs' time busy, 0 to 1
  std::optional<std::int64_t> throttle_events;  // thermal throttling during it
  std::optional<std::int64_t> huge_page_bytes;  // of its table, huge pages back this much
};

// The mean time of one dependent access to memory in blocks of three
// sizes: one any cache holds, one of the table's size, and one several
// times that.
struct MemoryLatency {
  double cache_ns, table_ns, main_ns;
  std::int64_t cache_bytes, table_bytes, main_bytes;
};

struct Summary {
  std::int32_t min, median, max;
  double spread;            // max / min
  double calls_per_second;  // search calls per second at the median
};

struct Warning {
  std::string code;     // stable, for scripts
  std::string message;  // what was seen and what to do
};

struct Limit {
  int nurses;
  double seconds;  // the value the table prints, to the hundredth
};

// The median of the measured values; of an even number, the mean of the
// middle two rounded down, so that the table is built from a whole
// millisecond. Needs at least one value.
std::int32_t median_of(std::vector<std::int32_t> values);

Summary summarize(const std::vector<RunRecord>& runs);

// The seven limits for a measured msecs, as the time-limit table prints
// them.
std::vector<Limit> limits_for(std::int32_t msecs);

// Thresholds of the warnings.
inline constexpr double SPREAD_LIMIT = 1.05;    // max/min of the runs
inline constexpr double WALL_LIMIT = 1.05;      // wall time over CPU time of a run
inline constexpr double STEAL_LIMIT = 0.01;     // share of the CPUs' time stolen
inline constexpr std::size_t FEWEST_RUNS = 3;   // runs needed to judge the spread
// The share of the other CPUs' time that others kept busy during a run.
// Idle, a machine shows a few hundredths; one program busy beside the run
// keeps a whole CPU of the others busy (1.0 on two cores, 0.14 on eight).
inline constexpr double BUSY_LIMIT = 0.25;
// Where the table's latency lies between the cache's and main memory's, as
// a share of the way: below this, most of the table's accesses are served
// by a cache.
inline constexpr double CACHED_TABLE_LIMIT = 0.35;

// Whether a machine's latencies say that its caches hold most of the table.
bool table_in_cache(const MemoryLatency& latency);

// The warnings for a calibration, in a fixed order; none means stable.
std::vector<Warning> verdict(const std::vector<RunRecord>& runs, const Summary& summary,
                             const MachineFacts& machine, const BuildFacts& build,
                             const std::optional<MemoryLatency>& latency = std::nullopt);
