#include "kovel/report/consistency.h"

#include <algorithm>
#include <cmath>

#include "driver/benchmark_definition.h"

#include "kovel/report/figures.h"
#include "kovel/report/reading.h"
#include "kovel/report/releases.h"
#include "kovel/report/schema.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"

using nlohmann::json;
using namespace reading;

namespace {

namespace run = fields::run;
namespace lat = fields::latency;

std::string at(const std::string& path, const char* key) { return member_path(path, key); }

// The flags against what the build says of itself: a report may not claim
// an optimised build whose flags optimise nothing, nor deny sanitizers its
// flags name.
void check_build(const BuildFacts& b) {
  if (b.flags == "unknown") return;  // a build that did not record its flags
  std::string level;                 // the last -O flag decides, as for the compiler
  std::size_t from = 0;
  bool sanitized = false;
  while (from < b.flags.size()) {
    const std::size_t end = std::min(b.flags.find(' ', from), b.flags.size());
    const std::string flag = b.flags.substr(from, end - from);
    if (flag.starts_with("-O")) level = flag;
    if (flag.starts_with("-fsanitize=")) sanitized = true;
    from = end + 1;
  }
  const std::string path = fields::build::SECTION.path;
  if (b.optimised && (level.empty() || level == "-O0"))
    throw Bad{at(path, name_of(fields::build::ALL, &BuildFacts::optimised)),
              "is true, but the flags \"" + excerpt(b.flags) + "\" optimise nothing"};
  if (sanitized && !b.sanitizers)
    throw Bad{at(path, name_of(fields::build::ALL, &BuildFacts::sanitizers)),
              "is false, but the flags \"" + excerpt(b.flags) + "\" name sanitizers"};
}

// A CPU the machine does not have: one not online, where the report lists
// those (from version 4). Without the list a CPU numbered the count of the
// machine's logical CPUs or more may be honest (a machine with a CPU
// offline numbers the others with a gap): the checks that read the CPUs'
// numbers are not known then (report/verdict.cpp).
void check_cpus_exist(const std::vector<int>& cpus, const std::string& path, const MachineFacts& m) {
  if (!m.online_cpus) return;
  for (const int cpu : cpus)
    if (!std::binary_search(m.online_cpus->begin(), m.online_cpus->end(), cpu))
      throw Bad{path, "names CPU " + std::to_string(cpu) + ", which is not online (" + cpu_ranges(*m.online_cpus) +
                          ")"};
}

// The online CPUs, as many as the count; the kinds of CPUs, each CPU of
// one kind and of this machine.
void check_machine(const MachineFacts& m) {
  const std::string path = fields::machine::SECTION.path;
  if (m.online_cpus && m.logical_cpus && m.online_cpus->size() != std::size_t(*m.logical_cpus))
    throw Bad{at(path, name_of(fields::machine::ALL, &MachineFacts::online_cpus)),
              "lists " + std::to_string(m.online_cpus->size()) + (m.online_cpus->size() == 1 ? " CPU" : " CPUs") +
                  ", but logical_cpus is " + std::to_string(*m.logical_cpus)};
  if (!m.cpu_kinds) return;
  const std::string kinds = at(path, name_of(fields::machine::ALL, &MachineFacts::cpu_kinds));
  std::vector<int> all;
  for (const platform::CpuKind& k : *m.cpu_kinds) all.insert(all.end(), k.cpus.begin(), k.cpus.end());
  std::sort(all.begin(), all.end());
  if (const auto twice = std::adjacent_find(all.begin(), all.end()); twice != all.end())
    throw Bad{kinds, "lists CPU " + std::to_string(*twice) + " twice"};
  check_cpus_exist(all, kinds, m);
}

// The latencies in the order of their blocks, beyond noise, and the blocks
// those kovel measures.
void check_latency(const MemoryLatency& l) {
  const std::string path = lat::SECTION.path;
  const struct {
    const char* key;
    std::int64_t got, want;
  } blocks[] = {{name_of(lat::ALL, &MemoryLatency::cache_bytes), l.cache_bytes, LATENCY_CACHE_BLOCK},
                {name_of(lat::ALL, &MemoryLatency::table_bytes), l.table_bytes, LATENCY_TABLE_BLOCK},
                {name_of(lat::ALL, &MemoryLatency::main_bytes), l.main_bytes, LATENCY_MAIN_BLOCK}};
  for (const auto& b : blocks)
    if (b.got != b.want)
      throw Bad{at(path, b.key),
                std::to_string(b.got) + " is not the block kovel measures (" + std::to_string(b.want) + ")"};
  const char* cache = name_of(lat::ALL, &MemoryLatency::cache_ns);
  const char* table = name_of(lat::ALL, &MemoryLatency::table_ns);
  const char* main = name_of(lat::ALL, &MemoryLatency::main_ns);
  const struct {
    const char *larger, *smaller;
    double larger_ns, smaller_ns;
  } order[] = {{table, cache, l.table_ns, l.cache_ns},
               {main, table, l.main_ns, l.table_ns},
               // The ends too: two steps each within the margin can add up
               // to main memory faster than the cache.
               {main, cache, l.main_ns, l.cache_ns}};
  for (const auto& o : order)
    if (o.larger_ns * LATENCY_ORDER_MARGIN < o.smaller_ns)
      throw Bad{at(path, o.larger), shortest_text(o.larger_ns) + " ns is far below " + o.smaller + " (" +
                                        shortest_text(o.smaller_ns) +
                                        " ns), which a smaller block gave: no measurement is out of order by that "
                                        "much"};
}

// What one thread and the machine make impossible for a run: more CPU
// time than wall time, CPUs the machine does not have, a run seen outside
// the CPUs it was kept on, another CPU's load on a machine of one, stalls
// longer than the run, a wait for its CPU beside its CPU time longer than the
// run, steal beyond all the CPUs' time, more of its table
// on huge pages than the machine has memory, or any with huge pages off.
void check_calibration_run(const RunRecord& c, const std::string& path, const MachineFacts& m,
                           const std::optional<MemoryLatency>& latency) {
  if (c.msecs < fastest_possible_msecs())
    throw Bad{at(path, name_of(run::ALL, &RunRecord::msecs)),
              grouped(c.msecs) + " ms for the benchmark's " + grouped(BENCHMARK_AB_CALLS) +
                  " search calls is faster than any machine can make them (at most " +
                  grouped(std::llround(FASTEST_CALLS_PER_SECOND)) + " calls a second: " +
                  grouped(fastest_possible_msecs()) + " ms)"};
  if (c.msecs > c.wall_ms + cpu_time_allowance(c.wall_ms))
    throw Bad{at(path, name_of(run::ALL, &RunRecord::msecs)),
              std::to_string(c.msecs) + " ms of CPU time in " + std::to_string(c.wall_ms) +
                  " ms of wall time: more than one thread could spend"};
  const std::string cpus = at(path, name_of(run::ALL, &RunRecord::cpus));
  check_cpus_exist(c.affinity, at(path, name_of(run::ALL, &RunRecord::affinity)), m);
  check_cpus_exist(c.cpus, cpus, m);
  if (!c.affinity.empty()) {
    // Sorted once: a format 2 report may list them in any order, and many.
    std::vector<int> kept = c.affinity;
    std::sort(kept.begin(), kept.end());
    for (const int cpu : c.cpus)
      if (!std::binary_search(kept.begin(), kept.end(), cpu))
        throw Bad{cpus, "names CPU " + std::to_string(cpu) + ", outside the run's affinity, the CPUs it was kept on"};
  }
  // One CPU has no other CPU, nor another thread on its core, to be busy.
  if (m.logical_cpus == 1)
    for (const auto& [field, share] : {std::pair{&RunRecord::others_busy, c.others_busy},
                                       std::pair{&RunRecord::sibling_busy, c.sibling_busy}})
      if (share)
        throw Bad{at(path, name_of(run::ALL, field)),
                  shortest_text(*share) +
                      ", but the machine has one logical CPU: there is no other CPU or thread to be busy"};
  // Some task waits for a CPU or for memory at most all the time of the run.
  for (const auto& [field, stalled] : {std::pair{&RunRecord::cpu_pressure_ms, c.cpu_pressure_ms},
                                       std::pair{&RunRecord::memory_pressure_ms, c.memory_pressure_ms}})
    if (stalled && *stalled > c.wall_ms + STALL_ALLOWANCE_MS)
      throw Bad{at(path, name_of(run::ALL, field)),
                grouped(*stalled) + " ms stalled in a run of " + grouped(c.wall_ms) + " ms: more than the whole run"};
  // The search's own wait for its CPU and its CPU time share the run's time.
  if (c.cpu_wait_ms && c.msecs + *c.cpu_wait_ms > c.wall_ms + cpu_time_allowance(c.wall_ms))
    throw Bad{at(path, name_of(run::ALL, &RunRecord::cpu_wait_ms)),
              grouped(*c.cpu_wait_ms) + " ms waiting for its CPU and " + grouped(c.msecs) + " ms of CPU time in " +
                  grouped(c.wall_ms) + " ms of wall time: more than the whole run"};
  // A walk within a block of the table's size is never served faster than
  // one within the small block a cache holds, beyond noise.
  if (latency)
    for (const auto& field : {&RunRecord::memory_before_ns, &RunRecord::memory_after_ns})
      if (const auto& ns = c.*field; ns && *ns * LATENCY_ORDER_MARGIN < latency->cache_ns)
        throw Bad{at(path, name_of(run::ALL, field)),
                  shortest_text(*ns) + " ns is far below the cache's latency (" + shortest_text(latency->cache_ns) +
                      " ns): a block of the table's size is never served faster than the cache"};
  // The hypervisor cannot steal more than all the CPUs' time.
  if (c.steal_ms && m.logical_cpus &&
      *c.steal_ms > c.wall_ms * std::int64_t{*m.logical_cpus} + cpu_time_allowance(c.wall_ms))
    throw Bad{at(path, name_of(run::ALL, &RunRecord::steal_ms)),
              grouped(*c.steal_ms) + " ms stolen in " + grouped(c.wall_ms) + " ms on " +
                  std::to_string(*m.logical_cpus) + " logical CPUs: more than all their time"};
  if (!c.huge_page_bytes || *c.huge_page_bytes == 0) return;
  const std::string huge = at(path, name_of(run::ALL, &RunRecord::huge_page_bytes));
  if (m.memory_bytes && static_cast<std::uint64_t>(*c.huge_page_bytes) > *m.memory_bytes)
    throw Bad{huge, std::to_string(*c.huge_page_bytes) + " is more than the machine's memory (" +
                        std::to_string(*m.memory_bytes) + " bytes)"};
  if (m.transparent_hugepages == "never")
    throw Bad{huge, std::to_string(*c.huge_page_bytes) +
                        " bytes on huge pages, but the machine's transparent huge pages are \"never\""};
}

// A figure a report states against the one its runs give.
void check_stated(std::string_view text, const std::string& path, const json& value, double want) {
  if (!near(value.get<double>(), want))
    throw Bad{path, as_written(text, path, value) + " does not match the runs (" + shortest_text(want) + ")"};
}

// The summary, which must be the one the runs give: its figures and, where
// the format states them, the median's interval and its precision.
void check_summary(const json& doc, std::string_view text, const Report& r) {
  namespace s = fields::summary;
  namespace i = fields::interval;
  const Summary expect = summarize(r.runs, r.version);
  const std::string path = s::SECTION.path;
  const json& stated = doc[path];
  for (const auto& [field, want] :
       {std::pair{name_of(s::ALL, &Summary::min), double(expect.min)},
        std::pair{name_of(s::ALL, &Summary::median), double(expect.median)},
        std::pair{name_of(s::ALL, &Summary::max), double(expect.max)},
        std::pair{name_of(s::ALL, &Summary::spread), expect.spread},
        std::pair{name_of(s::ALL, &Summary::calls_per_second), expect.calls_per_second}})
    check_stated(text, at(path, field), stated[field], want);
  const char* interval = name_of(s::ALL, &Summary::interval);
  if (!stated.contains(interval)) return;
  const std::string within = at(path, interval);
  for (const auto& [field, want] :
       {std::pair{name_of(i::ALL, &Interval::low), double(expect.interval.low)},
        std::pair{name_of(i::ALL, &Interval::high), double(expect.interval.high)},
        std::pair{name_of(i::ALL, &Interval::coverage), expect.interval.coverage}})
    check_stated(text, at(within, field), stated[interval][field], want);
  // How it was widened, where the format says (from version 6).
  if (const char* widened = name_of(i::ALL, &Interval::widened); stated[interval].contains(widened))
    check_stated(text, at(within, widened), stated[interval][widened], expect.interval.widened);
  if (const char* neighbours = name_of(i::ALL, &Interval::neighbours); stated[interval].contains(neighbours)) {
    const json& given = stated[interval][neighbours];
    if (given.is_null() != !expect.interval.neighbours)
      throw Bad{at(within, neighbours), (given.is_null() ? std::string("null") : as_written(text, at(within, neighbours), given)) +
                                            " does not match the runs (" +
                                            (expect.interval.neighbours ? shortest_text(*expect.interval.neighbours) : "null") + ")"};
    if (!given.is_null()) check_stated(text, at(within, neighbours), given, *expect.interval.neighbours);
  }
  const char* precision = name_of(s::ALL, &Summary::precision);
  check_stated(text, at(path, precision), stated[precision], expect.precision);
}

// The limits, which must be those of the median and, where the format
// states them, of its interval's ends.
void check_limits(const json& doc, std::string_view text, const Report& r) {
  namespace l = fields::limit;
  const std::vector<Limit> expect = limits_for(r.summary.median, summarize(r.runs, r.version).interval);
  const std::string path = "limits";
  const json& stated = doc[path];
  for (std::size_t i = 0; i < expect.size(); i++) {
    const std::string within = element_path(path, i);
    if (r.limits[i].nurses != expect[i].nurses)
      throw Bad{at(within, name_of(l::ALL, &Limit::nurses)),
                std::to_string(r.limits[i].nurses) + " where " + std::to_string(expect[i].nurses) + " belongs"};
    const auto seconds = [&](const char* key, double want, const char* against) {
      const std::string name = at(within, key);
      if (!near(stated[i][key].get<double>(), want))
        throw Bad{name, as_written(text, name, stated[i][key]) + " does not match " + against + " (" +
                            format_number("%.2f", want) + ")"};
    };
    seconds(name_of(l::ALL, &Limit::seconds), expect[i].seconds, "the median");
    if (stated[i].contains(name_of(l::ALL, &Limit::low))) {
      seconds(name_of(l::ALL, &Limit::low), expect[i].low, "the interval's low end");
      seconds(name_of(l::ALL, &Limit::high), expect[i].high, "the interval's high end");
    }
  }
}

}  // namespace

std::int32_t fastest_possible_msecs() {
  return static_cast<std::int32_t>(std::ceil(double(BENCHMARK_AB_CALLS) / FASTEST_CALLS_PER_SECOND * 1000));
}

void check_consistency(const json& doc, std::string_view text, const Report& r) {
  check_machine(r.machine);
  if (r.memory_latency) check_latency(*r.memory_latency);
  const std::string build = fields::build::SECTION.path;
  if (const auto problem = release_problem(r.build.kovel_version, r.version))
    throw Bad{at(build, name_of(fields::build::ALL, &BuildFacts::kovel_version)), *problem};
  check_build(r.build);
  for (std::size_t i = 0; i < r.runs.size(); i++)
    check_calibration_run(r.runs[i], element_path("runs", i), r.machine, r.memory_latency);
  check_summary(doc, text, r);
  check_limits(doc, text, r);
}
