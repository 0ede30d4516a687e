// The calibration report's model: the records a report is made of (each
// run, the memory latency, the summary, the warnings, the limits) and the
// report that holds them with the machine and the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kovel/report/build.h"
#include "table/table.h"
#include "platform/machine.h"

using platform::MachineFacts;

inline constexpr char REPORT_FORMAT[] = "kovel-calibration";
// Version 2 added the conditions of each run, the cache, the kinds of CPUs,
// the frequency driver and energy preference, and the memory latency;
// version 1 reports are read with those unknown. Version 3 added the
// median's interval and precision, the limits of the interval's ends and
// the load on each run's core; the verdicts of versions 1 and 2 are judged
// by their own rules. Version 4 added the numbers of the online CPUs, and
// each run's probes of the machine's memory and clock and the pressure
// stalls during it. Version 5 names the JSON Schema of its format. Version
// 6 added the search's own wait for its CPU during each run, by which the
// CPU waits and cpu-contention are judged.
inline constexpr int REPORT_VERSION = 6;

// The most runs a calibration makes (--runs and --max-runs), and a report
// holds.
inline constexpr int MAX_RUNS = 1000;

// The longest label calibrate accepts, in bytes of UTF-8.
inline constexpr std::size_t LABEL_MAX_BYTES = 256;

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
  // Share of the time of the other hardware threads of the run's core that
  // was busy, 0 to 1; unknown where the core has no other thread.
  std::optional<double> sibling_busy;
  std::optional<std::int64_t> throttle_events;  // thermal throttling during it
  std::optional<std::int64_t> huge_page_bytes;  // of its table, huge pages back this much
  // The machine's speed just before and just after the search, outside the
  // interval it times (version 4): the mean time of one dependent random
  // access within a block of the table's size, and of one step of a
  // dependent chain of integer multiply-adds, both in CPU time, in ns.
  std::optional<double> memory_before_ns, memory_after_ns;
  std::optional<double> clock_before_ns, clock_after_ns;
  // How long some task waited for a CPU, and for memory, during the search,
  // as Linux's pressure stall information counts it, in ms (version 4).
  std::optional<std::int64_t> cpu_pressure_ms, memory_pressure_ms;
  // How long the search itself was ready to run but waited for its CPU, as
  // the scheduler counts it for the search's own thread, in ms (version 6):
  // unlike the pressure, not diluted by the machine's other CPUs.
  std::optional<std::int64_t> cpu_wait_ms;
  bool operator==(const RunRecord&) const = default;
};

// The mean time of one dependent access to memory in blocks of three
// sizes: one any cache holds, one of the table's size, and one four times
// that, beyond any cache.
inline constexpr std::int64_t LATENCY_CACHE_BLOCK = 16 << 10;
inline constexpr std::int64_t LATENCY_TABLE_BLOCK = std::int64_t{TABLE_ENTRIES} * sizeof(TableEntry);
inline constexpr std::int64_t LATENCY_MAIN_BLOCK = 4 * LATENCY_TABLE_BLOCK;
struct MemoryLatency {
  double cache_ns, table_ns, main_ns;
  std::int64_t cache_bytes, table_bytes, main_bytes;
  // The share of the other CPUs' time that other programs kept busy while
  // it was measured (version 3); unknown in older reports.
  std::optional<double> others_busy = std::nullopt;
  bool operator==(const MemoryLatency&) const = default;
};

// An interval of run times, in ms, that holds the median with the given
// probability where the runs vary independently; from format 6 drawn wider
// where they resemble their neighbours, by `widened`, from the lag-one rank
// correlation of the runs in their order (`neighbours`, unknown below six
// runs).
struct Interval {
  std::int32_t low, high;
  double coverage;
  double widened = 1;
  std::optional<double> neighbours = std::nullopt;
  bool operator==(const Interval&) const = default;
};

struct Summary {
  std::int32_t min, median, max;
  double spread;            // max / min
  double calls_per_second;  // search calls per second at the median
  Interval interval;        // the median's
  double precision;         // how far the median may be off, a share of it
  bool operator==(const Summary&) const = default;
};

// Why a calibration drew a warning: the causes its advice is grouped by.
enum class Cause {
  OtherPrograms,  // other programs wanted the CPU, the memory or the core
  Host,           // the hypervisor gave the CPUs to other virtual machines
  Drift,          // the machine changed speed during the runs
  PowerSaving,    // the clock is held down to save power
  Heat,           // the CPU throttled itself
  HugePages,      // transparent huge pages forced on
  Build,          // not an optimised build
  Emulation,      // an emulated CPU
  TooFewRuns,     // too few runs for the median's interval
  Spread,         // the runs differ (the rule of versions 1 and 2)
  HostMemory,     // the memory slowed with the runs: another machine on the host shares it
  ClockChange,    // the clock slowed with the runs
  MachineNoise,   // the machine's speed varies, and nothing seen explains it
  CachedTable,    // the caches hold most of the table
  LastingState,   // the machine's speed held for several runs at a time
  Unknown,        // stated by a report; kovel's rules do not show it
};

struct Warning {
  std::string code;     // stable, for scripts
  std::string message;  // what was seen and what to do
  Cause cause = Cause::Unknown;  // kovel's reading of it; not written in the report
  // The same warning, as a report holds it: its cause is not part of it.
  bool operator==(const Warning& o) const { return code == o.code && message == o.message; }
};

struct Limit {
  int nurses;
  double seconds;  // the value the table prints, to the hundredth
  double low, high;  // the same for the ends of the median's interval
  bool operator==(const Limit&) const = default;
};

struct Report {
  int version = REPORT_VERSION;  // of the format the report was written in
  std::string label;
  std::string started;  // UTC, ISO 8601
  MachineFacts machine;
  std::optional<MemoryLatency> memory_latency;  // in the report's machine
  BuildFacts build;
  std::vector<RunRecord> runs;
  Summary summary;
  std::vector<Warning> warnings;
  std::vector<Limit> limits;
  bool operator==(const Report&) const = default;
};
