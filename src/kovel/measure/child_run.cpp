#include "kovel/measure/child_run.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <vector>

#include "driver/benchmark_definition.h"
#include "kovel/io/output.h"
#include "kovel/measure/child_answer.h"
#include "kovel/measure/latency.h"
#include "platform/files.h"
#include "platform/procfs.h"
#include "platform/system.h"

namespace {

using Clock = std::chrono::steady_clock;

bool contains(const std::vector<int>& cpus, int cpu) { return std::find(cpus.begin(), cpus.end(), cpu) != cpus.end(); }

// The share of the time of the CPUs `counted` picks that was busy between
// two readings of each CPU's time; nothing where it picks none.
template <typename Pick>
std::optional<double> busy_share(const std::vector<platform::CpuTimesOf>& before,
                                 const std::vector<platform::CpuTimesOf>& after, const Pick& counted) {
  double busy = 0, total = 0;
  for (const platform::CpuTimesOf& b : after) {
    if (!counted(b.cpu)) continue;
    const auto a = std::find_if(before.begin(), before.end(), [&](const auto& x) { return x.cpu == b.cpu; });
    if (a == before.end() || b.times.total_ms < a->times.total_ms || b.times.busy_ms < a->times.busy_ms) continue;
    busy += double(b.times.busy_ms - a->times.busy_ms);
    total += double(b.times.total_ms - a->times.total_ms);
  }
  if (total <= 0) return std::nullopt;
  return std::clamp(busy / total, 0.0, 1.0);
}

// What the child reads of its conditions just before and just after the
// search, outside the interval that solve times.
struct Reading {
  Clock::time_point at;
  std::optional<std::uint64_t> steal;
  std::optional<std::int64_t> switches;
  std::optional<platform::CpuTimes> cpu_times;
  std::optional<std::uint64_t> own_cpu_ms;
  std::optional<int> cpu;
  std::optional<double> mhz;
  std::optional<std::uint64_t> throttles;
  std::optional<std::vector<platform::CpuTimesOf>> each_cpu;
  platform::PressureTotals pressure;
  // The search's own wait for a CPU so far, in ns: read in the thread that
  // runs it, the last reading before the search and the first after it.
  std::optional<std::uint64_t> cpu_wait_ns;
};

// The machine's speed as the probes see it, just outside the search.
struct Probes {
  std::optional<double> memory_ns, clock_ns;
};

Probes probe(MemoryProbe* memory) {
  return {memory != nullptr ? memory->walk_ns() : std::nullopt, clock_probe_ns()};
}

// The growth of a counter of microseconds between two readings, in ms.
std::optional<std::int64_t> grown_ms(const std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b) {
  if (!a || !b || *b < *a) return std::nullopt;
  return static_cast<std::int64_t>((*b - *a) / 1000);
}

Reading read_conditions() {
  Reading r;
  r.steal = platform::read_steal_ms();
  r.switches = platform::involuntary_switches();
  r.throttles = platform::throttle_events();
  r.cpu = platform::current_cpu();
  if (r.cpu) r.mhz = platform::cpu_mhz(*r.cpu);
  r.own_cpu_ms = platform::process_cpu_ms();
  r.cpu_times = platform::read_cpu_times();
  r.each_cpu = platform::read_each_cpu_times();
  r.pressure = platform::read_pressure();
  return r;
}

// The share of the other CPUs' time that was busy between the readings:
// from each CPU's time where the system tells it, leaving out the CPUs the
// run was on; else (and where the run was on every CPU) all CPUs' busy
// time less this process's own, over all CPUs' time less the one CPU the
// run held.
std::optional<double> others_busy(const Reading& a, const Reading& b, std::int64_t wall_ms,
                                  const std::vector<int>& run_cpus) {
  if (a.each_cpu && b.each_cpu)
    if (const auto share = others_busy_share(*a.each_cpu, *b.each_cpu, run_cpus)) return share;
  if (!a.cpu_times || !b.cpu_times || !a.own_cpu_ms || !b.own_cpu_ms) return std::nullopt;
  return others_busy_of_all(*a.cpu_times, *b.cpu_times, *b.own_cpu_ms - *a.own_cpu_ms, wall_ms);
}

// The share of the time of the other hardware threads of the run's core
// (`siblings`) that was busy between the readings.
std::optional<double> sibling_busy(const Reading& a, const Reading& b, const std::vector<int>& siblings) {
  if (!a.each_cpu || !b.each_cpu) return std::nullopt;
  return busy_share(*a.each_cpu, *b.each_cpu, [&](int cpu) { return contains(siblings, cpu); });
}

// The child's run: the benchmark run as the benchmark program makes it,
// on the fastest kind of CPU where the machine has several, with the
// conditions of the search read just outside the interval that solve
// times.
ChildAnswer measure_run() {
  std::vector<int> affinity;
  if (const auto kinds = platform::read_cpu_kinds()) {
    const std::vector<int> fastest = platform::fastest_cpus(*kinds);
    if (platform::set_cpu_affinity(fastest)) affinity = fastest;
  }
  Reading before, after;
  Probes probed_before, probed_after;
  std::unique_ptr<MemoryProbe> memory;
  std::optional<std::uint64_t> huge;
  std::vector<int> siblings;
  const SolveRun run = run_benchmark(
      [&] {
        huge = platform::huge_page_bytes();  // the table is cleared: its pages are there
        if (const auto cpu = platform::current_cpu()) siblings = platform::core_siblings(*cpu);
        memory = MemoryProbe::make();
        probed_before = probe(memory.get());
        before = read_conditions();
        before.cpu_wait_ns = platform::thread_cpu_wait_ns();
        before.at = Clock::now();
      },
      [&] {
        const Clock::time_point end = Clock::now();
        const std::optional<std::uint64_t> waited = platform::thread_cpu_wait_ns();
        after = read_conditions();
        after.cpu_wait_ns = waited;
        after.at = end;
        probed_after = probe(memory.get());
        memory.reset();
      });

  ChildAnswer r;
  switch (run.failure) {
    case SolveRun::Failure::NoTable: r.error = table_allocation_message(); return r;
    case SolveRun::Failure::Clock: r.error = clock_failure_message(run.clock_error); return r;
    case SolveRun::Failure::None: break;
  }
  r.ok = true;
  r.score = run.score;
  r.calls = run.calls;
  r.stores = run.stores;
  RunRecord& c = r.run;
  c.msecs = run.msecs;
  c.wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(after.at - before.at).count();
  if (before.switches && after.switches) c.involuntary_switches = *after.switches - *before.switches;
  if (before.steal && after.steal && *after.steal >= *before.steal)
    c.steal_ms = static_cast<std::int64_t>(*after.steal - *before.steal);
  c.affinity = affinity;
  if (before.cpu && after.cpu) {
    // Each once and in order, as a report lists them.
    c.cpus = {std::min(*before.cpu, *after.cpu)};
    if (*after.cpu != *before.cpu) c.cpus.push_back(std::max(*before.cpu, *after.cpu));
  }
  if (before.mhz && after.mhz) c.mhz = (*before.mhz + *after.mhz) / 2;
  c.others_busy = others_busy(before, after, c.wall_ms, c.cpus);
  c.sibling_busy = sibling_busy(before, after, siblings);
  if (before.throttles && after.throttles && *after.throttles >= *before.throttles)
    c.throttle_events = static_cast<std::int64_t>(*after.throttles - *before.throttles);
  if (huge) c.huge_page_bytes = static_cast<std::int64_t>(*huge);
  c.memory_before_ns = probed_before.memory_ns, c.memory_after_ns = probed_after.memory_ns;
  c.clock_before_ns = probed_before.clock_ns, c.clock_after_ns = probed_after.clock_ns;
  c.cpu_pressure_ms = grown_ms(before.pressure.cpu_us, after.pressure.cpu_us);
  c.memory_pressure_ms = grown_ms(before.pressure.memory_us, after.pressure.memory_us);
  if (before.cpu_wait_ns && after.cpu_wait_ns && *after.cpu_wait_ns >= *before.cpu_wait_ns)
    c.cpu_wait_ms = static_cast<std::int64_t>((*after.cpu_wait_ns - *before.cpu_wait_ns) / 1'000'000);
  return r;
}

}  // namespace

RunRecord with_parent_samples(RunRecord run, std::vector<int> seen, const std::vector<double>& clocks) {
  // Sorted and each once, as a report lists them, also where the parent
  // saw nothing and only the child's two readings are known.
  seen.insert(seen.end(), run.cpus.begin(), run.cpus.end());
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  run.cpus = seen;
  if (!clocks.empty()) {
    // The child's two readings weigh as two samples among the others.
    double sum = 0;
    std::size_t n = 0;
    for (const double mhz : clocks) sum += mhz, n++;
    if (run.mhz) sum += 2 * *run.mhz, n += 2;
    run.mhz = sum / static_cast<double>(n);
  }
  return run;
}

std::optional<double> others_busy_of_all(const platform::CpuTimes& before, const platform::CpuTimes& after,
                                         std::uint64_t own_ms, std::int64_t wall_ms) {
  const double busy = double(after.busy_ms) - double(before.busy_ms) - double(own_ms);
  const double others = double(after.total_ms) - double(before.total_ms) - double(wall_ms);
  if (others <= 0) return std::nullopt;  // one CPU alone: there are no others
  return std::clamp(busy / others, 0.0, 1.0);
}

std::optional<double> others_busy_share(const std::vector<platform::CpuTimesOf>& before,
                                        const std::vector<platform::CpuTimesOf>& after,
                                        const std::vector<int>& run_cpus) {
  // Nothing where the run was on every CPU: there are no others.
  return busy_share(before, after, [&](int cpu) { return !contains(run_cpus, cpu); });
}

int answer_calibration_child(int fd) {
  std::string answer;
  int status = EXIT_FAILED;
  try {
    const ChildAnswer r = measure_run();
    answer = format_child_answer(r);
    if (r.ok) status = 0;
  } catch (const std::bad_alloc&) {
    answer = "error out of memory\n";
  } catch (const std::exception& e) {
    answer = std::string("error ") + e.what() + "\n";
  }
  return platform::write_all(fd, answer) ? status : EXIT_FAILED;
}
