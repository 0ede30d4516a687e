/*
 * Turns the timed runs of the benchmark search into summary figures, time limits and warnings
 * about conditions that distort the measurement. The runs are first reduced to a summary. That
 * summary then goes, with the same runs and the facts of machine, build and memory, through a row
 * of independent checks, which append coded messages to one list. The limits need only a
 * millisecond figure, so they can be computed without any of the checks. No state is kept between
 * calls, so the caller must pass a summary drawn from the very runs it hands over.
 */
#include "kovel/report/calibration.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "driver/benchmark_definition.h"
#include "kovel/text/text.h"
#include "platform/procfs.h"

// Takes its argument by value because it sorts it; the caller's order of runs stays as it was.
std::int32_t median_of(std::vector<std::int32_t> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return values[mid];
  // The sum is made in 64 bits, since two large 32-bit times could overflow before the halving.
  // For 1000 and 1003 the result is 1001.
  return static_cast<std::int32_t>((std::int64_t{values[mid - 1]} + values[mid]) / 2);
}

// Needs at least one run: the minimum and maximum are dereferenced without a check for an empty
// list. The times must also be above zero, as both the smallest and the median serve as divisors.
Summary summarize(const std::vector<RunRecord>& runs) {
  std::vector<std::int32_t> ms;
  for (const RunRecord& r : runs) ms.push_back(r.msecs);
  Summary s;
  s.min = *std::min_element(ms.begin(), ms.end());
  s.max = *std::max_element(ms.begin(), ms.end());
  s.median = median_of(ms);
  s.spread = static_cast<double>(s.max) / s.min;
  // The factor 1000 turns calls per millisecond into calls per second.
  s.calls_per_second = static_cast<double>(BENCHMARK_AB_CALLS) * 1000.0 / s.median;
  return s;
}

// The measured time scales one common factor, from which limitseconds derives the limit for each
// nurse count; the result keeps the order of NURSE_COUNTS.
std::vector<Limit> limits_for(std::int32_t msecs) {
  const double factor = msecs * SECONDS_PER_UNIT_MS;
  std::vector<Limit> out;
  for (const int n : NURSE_COUNTS) {
    // Rounded to hundredths exactly as the table prints it.
    out.push_back({n, std::strtod(format_number("%.2f", limitseconds(n, factor)).c_str(), nullptr)});
  }
  return out;
}

namespace {

// Takes a share, not a percentage: 0.062 becomes "6.2 %".
std::string percent(double fraction) { return format_number("%.1f %%", fraction * 100); }

}  // namespace

bool table_in_cache(const MemoryLatency& l) {
  // Without a main memory slower than the cache the share below would divide by zero or change
  // sign, so such latencies give no finding. Written as a negation, the test also turns away NaN.
  if (!(l.main_ns > l.cache_ns)) return false;
  // With 2 ns in the cache and 82 ns in main memory, a table at 22 ns lies 20/80 = 0.25 of the way
  // and counts as cached; at 42 ns it lies at 0.5 and does not.
  return (l.table_ns - l.cache_ns) / (l.main_ns - l.cache_ns) < CACHED_TABLE_LIMIT;
}

namespace {

// Whether the governor holds the clock down under this frequency driver.
// intel_pstate and amd-pstate-epp (amd-pstate in active mode) choose the
// clock themselves: their powersave governor runs at full speed under load,
// and only an energy preference for power holds it down. Where the driver
// is unknown, the governor is taken at its word.
std::optional<std::string> power_saving(const MachineFacts& m) {
  const bool active_driver = m.frequency_driver == "intel_pstate" || m.frequency_driver == "amd-pstate-epp";
  if (active_driver) {
    // A preference that was not read equals neither string, so an unknown one raises nothing.
    if (m.energy_preference == "power" || m.energy_preference == "balance_power")
      return "the energy preference of the " + *m.frequency_driver + " driver is \"" +
             *m.energy_preference +
             "\", which holds the clock down; set it to \"performance\" or "
             "\"balance_performance\" (for example in "
             "/sys/devices/system/cpu/cpu*/cpufreq/energy_performance_preference) and calibrate "
             "again";
    // Returning here keeps the governor test below from flagging these drivers merely for the name
    // "powersave".
    return std::nullopt;
  }
  if (m.cpu_governor == "powersave" || m.cpu_governor == "conservative")
    return "the CPU frequency governor is \"" + *m.cpu_governor +
           "\", which holds the clock down; set it to \"performance\" (for example cpupower "
           "frequency-set -g performance) and calibrate again";
  // The power plan is consulted only where no governor is known, so a known governor takes
  // precedence.
  if (!m.cpu_governor && m.energy_preference == "Power saver")
    return "the power plan is \"Power saver\", which holds the clock down; choose the "
           "\"Balanced\" or \"High performance\" plan and calibrate again";
  return std::nullopt;
}

}  // namespace

// Each check adds at most one warning, naming a single run where it concerns runs, so a code
// appears no more than once in the result.
std::vector<Warning> verdict(const std::vector<RunRecord>& runs, const Summary& summary,
                             const MachineFacts& machine, const BuildFacts& build,
                             const std::optional<MemoryLatency>& latency) {
  std::vector<Warning> out;
  if (summary.spread > SPREAD_LIMIT)
    out.push_back({"unstable-runs",
                   "the runs differ by " + percent(summary.spread - 1) + " (max/min " +
                       format_number("%.3f", summary.spread) +
                       "): the machine was busy or changed speed; close other programs and "
                       "calibrate again"});

  // The run whose wall time exceeds its CPU time the most.
  std::size_t worst = runs.size();
  // Starting from the limit lets one comparison both apply the threshold and find the maximum;
  // worst stays at runs.size() when no run exceeds it. Ratios of 1.04 and 1.10 select the second
  // run, reported as 10.0 % more. On a tie the earlier run is kept.
  double worst_ratio = WALL_LIMIT;
  for (std::size_t i = 0; i < runs.size(); i++) {
    const double ratio = static_cast<double>(runs[i].wall_ms) / runs[i].msecs;
    if (ratio > worst_ratio) worst = i, worst_ratio = ratio;
  }
  if (worst < runs.size())
    out.push_back({"cpu-contention",
                   "run " + std::to_string(worst + 1) + " took " +
                       std::to_string(runs[worst].wall_ms) + " ms of wall time for " +
                       std::to_string(runs[worst].msecs) + " ms of CPU time (" +
                       percent(worst_ratio - 1) +
                       " more): other programs wanted the CPU; close them and calibrate again"});

  // An unknown or zero CPU count becomes 1, which keeps the divisor below positive.
  const int cpus = std::max(1, machine.logical_cpus.value_or(1));
  // The index is shared by several checks and must be reset before each, or a run found by an
  // earlier one would be reported here.
  worst = runs.size();
  double worst_share = STEAL_LIMIT;
  for (std::size_t i = 0; i < runs.size(); i++) {
    if (!runs[i].steal_ms || runs[i].wall_ms <= 0) continue;
    // Steal is summed over all CPUs, so it is set against wall time multiplied by their number:
    // 400 ms in a 10000 ms run is 0.02 on two CPUs, which warns, but 0.005 on eight, which does
    // not.
    const double share = static_cast<double>(*runs[i].steal_ms) / (runs[i].wall_ms * double(cpus));
    if (share > worst_share) worst = i, worst_share = share;
  }
  if (worst < runs.size())
    out.push_back({"hypervisor-steal",
                   "the hypervisor took " + percent(worst_share) + " of the CPU time during run " +
                       std::to_string(worst + 1) +
                       ": other virtual machines on the host were busy; calibrate when the host "
                       "is quiet or on a machine of your own"});

  if (machine.load_average && machine.logical_cpus &&
      (*machine.load_average)[0] >= *machine.logical_cpus)
    out.push_back({"busy-machine",
                   "the load average was " + format_number("%.2f", (*machine.load_average)[0]) + " on " +
                       std::to_string(*machine.logical_cpus) +
                       " logical CPUs before the first run: the machine was busy; wait until it "
                       "is idle and calibrate again"});

  if (machine.transparent_hugepages == "always")
    out.push_back({"huge-pages-always",
                   "transparent huge pages are forced on for all memory (mode \"always\"), which "
                   "makes the table's memory faster and the limits shorter; set the mode to "
                   "\"madvise\" or \"never\" and calibrate again"});

  if (const auto why = power_saving(machine)) out.push_back({"power-saving-governor", *why});

  // Other programs busy on other CPUs share the memory bus and the cache
  // with the run without taking its CPU.
  worst = runs.size();
  double worst_busy = BUSY_LIMIT;
  for (std::size_t i = 0; i < runs.size(); i++)
    if (runs[i].others_busy && *runs[i].others_busy > worst_busy) worst = i, worst_busy = *runs[i].others_busy;
  if (worst < runs.size())
    out.push_back({"background-load",
                   "other programs kept " + percent(worst_busy) +
                       " of the other CPUs' time busy during run " + std::to_string(worst + 1) +
                       ": they share the memory and the cache with the search and slow it; close "
                       "them and calibrate again"});

  if (latency && table_in_cache(*latency))
    out.push_back({"table-in-cache",
                   "this machine's caches hold most of the search's table (an access within a "
                   "block of the table's size took " + format_number("%.1f", latency->table_ns) +
                       " ns, " + format_number("%.1f", latency->cache_ns) + " ns in the cache, " +
                       format_number("%.1f", latency->main_ns) +
                       " ns in main memory): it measures faster than it is for most solvers, and "
                       "its limits are shorter; tell the organisers"});

  if (machine.cpu_kinds) {
    const std::vector<int> fastest = platform::fastest_cpus(*machine.cpu_kinds);
    for (std::size_t i = 0; i < runs.size(); i++) {
      // A run with no recorded CPUs finds nothing here and is passed over, so missing data does
      // not count as a slow core.
      const auto slow = std::find_if(runs[i].cpus.begin(), runs[i].cpus.end(), [&](int cpu) {
        return std::find(fastest.begin(), fastest.end(), cpu) == fastest.end();
      });
      if (slow == runs[i].cpus.end()) continue;
      out.push_back({"efficiency-cores",
                     "run " + std::to_string(i + 1) + " was seen on CPU " + std::to_string(*slow) +
                         ", which is slower than the fastest kind of this machine's CPUs: the "
                         "figure is too slow; close other programs and calibrate again"});
      // The first run seen on a slower CPU is enough; later ones would only repeat the code.
      break;
    }
  }

  // Reports the first throttled run, not the one with the most events; an unknown count is
  // skipped.
  for (std::size_t i = 0; i < runs.size(); i++)
    if (runs[i].throttle_events && *runs[i].throttle_events > 0) {
      out.push_back({"thermal-throttling",
                     "the CPU throttled itself " + std::to_string(*runs[i].throttle_events) +
                         " times for heat during run " + std::to_string(i + 1) +
                         ": the figure is too slow; let the machine cool, give it air and "
                         "calibrate again"});
      break;
    }

  if (machine.emulated == true)
    out.push_back({"emulated",
                   "this kovel ran emulated on a CPU of another kind (for example an x86-64 "
                   "program on an ARM64 machine), so the figure is slower than the machine "
                   "itself; run the program built for this machine's CPU for a fair one"});

  // One warning covers both causes, and sanitizers are the one named when both apply.
  if (!build.optimised || build.sanitizers)
    out.push_back({"unoptimised-build",
                   std::string("this kovel is ") +
                       (build.sanitizers ? "built with sanitizers" : "not an optimised build") +
                       ", so its times calibrate nothing; use a Release build"});

  // A single run has a spread of exactly 1, so the spread check above can never fire for it; this
  // warning keeps that silence from passing for stability.
  if (runs.size() < FEWEST_RUNS)
    out.push_back({"too-few-runs", "only " + std::to_string(runs.size()) +
                                       (runs.size() == 1 ? " run" : " runs") +
                                       ", so the spread cannot be judged; calibrate with --runs " +
                                       std::to_string(FEWEST_RUNS) + " or more"});
  return out;
}
