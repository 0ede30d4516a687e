#include "kovel/report/write.h"

#include "driver/benchmark_definition.h"
#include "kovel/report/fields.h"
#include "kovel/report/figures.h"
#include "kovel/report/verdict.h"

namespace {

template <typename T>
Document nullable(const std::optional<T>& v) {
  return v ? Document(*v) : Document(nullptr);
}

}  // namespace

Report make_report(std::string label, std::string started, MachineFacts machine, BuildFacts build,
                  std::vector<RunRecord> runs, std::optional<MemoryLatency> memory_latency) {
  Report r;
  r.label = std::move(label);
  r.started = std::move(started);
  r.machine = std::move(machine);
  r.build = std::move(build);
  r.runs = std::move(runs);
  r.memory_latency = memory_latency;
  r.summary = summarize(r.runs);
  r.warnings = verdict(r.runs, r.summary, r.machine, r.build, r.memory_latency, r.version);
  r.limits = limits_for(r.summary.median, r.summary.interval);
  return r;
}

Document limits_json(const std::vector<Limit>& limits, bool with_range) {
  namespace f = fields::limit;
  Document out = Document::array();
  for (const Limit& l : limits) {
    Document limit = {{f::NURSES.name, l.nurses}, {f::SECONDS.name, l.seconds}};
    if (with_range) limit[f::LOW.name] = l.low, limit[f::HIGH.name] = l.high;
    out.push_back(std::move(limit));
  }
  return out;
}

namespace {

Document run_json(const RunRecord& c) {
  namespace f = fields::run;
  const auto cpus = [](const std::vector<int>& list) { return list.empty() ? Document(nullptr) : Document(list); };
  return {{f::MSECS.name, c.msecs},
          {f::WALL_MS.name, c.wall_ms},
          {f::INVOLUNTARY_SWITCHES.name, nullable(c.involuntary_switches)},
          {f::STEAL_MS.name, nullable(c.steal_ms)},
          {f::AFFINITY.name, cpus(c.affinity)},
          {f::CPUS.name, cpus(c.cpus)},
          {f::MHZ.name, nullable(c.mhz)},
          {f::OTHERS_BUSY.name, nullable(c.others_busy)},
          {f::SIBLING_BUSY.name, nullable(c.sibling_busy)},
          {f::THROTTLE_EVENTS.name, nullable(c.throttle_events)},
          {f::HUGE_PAGE_BYTES.name, nullable(c.huge_page_bytes)},
          {f::MEMORY_BEFORE_NS.name, nullable(c.memory_before_ns)},
          {f::MEMORY_AFTER_NS.name, nullable(c.memory_after_ns)},
          {f::CLOCK_BEFORE_NS.name, nullable(c.clock_before_ns)},
          {f::CLOCK_AFTER_NS.name, nullable(c.clock_after_ns)},
          {f::CPU_PRESSURE_MS.name, nullable(c.cpu_pressure_ms)},
          {f::MEMORY_PRESSURE_MS.name, nullable(c.memory_pressure_ms)}};
}

Document latency_json(const std::optional<MemoryLatency>& latency) {
  namespace f = fields::latency;
  if (!latency) return nullptr;
  const MemoryLatency& l = *latency;
  return {{f::CACHE_NS.name, l.cache_ns},       {f::TABLE_NS.name, l.table_ns},
          {f::MAIN_NS.name, l.main_ns},         {f::CACHE_BYTES.name, l.cache_bytes},
          {f::TABLE_BYTES.name, l.table_bytes}, {f::MAIN_BYTES.name, l.main_bytes},
          {f::OTHERS_BUSY.name, nullable(l.others_busy)}};
}

Document machine_json(const MachineFacts& m, const std::optional<MemoryLatency>& latency) {
  namespace f = fields::machine;
  Document kinds = nullptr;
  if (m.cpu_kinds) {
    kinds = Document::array();
    for (const platform::CpuKind& k : *m.cpu_kinds)
      kinds.push_back({{fields::cpu_kind::CPUS.name, k.cpus}, {fields::cpu_kind::CAPACITY.name, k.capacity}});
  }
  return {{f::CPU_MODEL.name, nullable(m.cpu_model)},
          {f::LOGICAL_CPUS.name, nullable(m.logical_cpus)},
          {f::ONLINE_CPUS.name, nullable(m.online_cpus)},
          {f::MEMORY_BYTES.name, nullable(m.memory_bytes)},
          {f::OS.name, nullable(m.os)},
          {f::KERNEL.name, nullable(m.kernel)},
          {f::TRANSPARENT_HUGEPAGES.name, nullable(m.transparent_hugepages)},
          {f::CPU_GOVERNOR.name, nullable(m.cpu_governor)},
          {f::CPU_BOOST.name, nullable(m.cpu_boost)},
          {f::HYPERVISOR.name, nullable(m.hypervisor)},
          {f::LOAD_AVERAGE.name, m.load_average ? Document(*m.load_average) : Document(nullptr)},
          {f::EMULATED.name, nullable(m.emulated)},
          {f::CACHE_BYTES.name, nullable(m.cache_bytes)},
          {f::CPU_KINDS.name, kinds},
          {f::FREQUENCY_DRIVER.name, nullable(m.frequency_driver)},
          {f::ENERGY_PREFERENCE.name, nullable(m.energy_preference)},
          {f::MEMORY_LATENCY.name, latency_json(latency)}};
}

Document build_json(const BuildFacts& b) {
  namespace f = fields::build;
  return {{f::VERSION.name, b.kovel_version}, {f::COMPILER.name, b.compiler},
          {f::BUILD_TYPE.name, b.build_type},       {f::FLAGS.name, b.flags},
          {f::OPTIMISED.name, b.optimised},         {f::SANITIZERS.name, b.sanitizers}};
}

Document work_json() {
  namespace f = fields::work;
  return {{f::POSITION.name, FIXED_OPENING},
          {f::RESULT.name, "draw"},
          {f::CALLS.name, BENCHMARK_AB_CALLS},
          {f::STORES.name, BENCHMARK_STORES}};
}

Document summary_json(const Summary& s) {
  namespace f = fields::summary;
  namespace i = fields::interval;
  return {{f::MIN.name, s.min},
          {f::MEDIAN.name, s.median},
          {f::MAX.name, s.max},
          {f::SPREAD.name, s.spread},
          {f::CALLS_PER_SECOND.name, s.calls_per_second},
          {f::INTERVAL.name,
           {{i::LOW.name, s.interval.low}, {i::HIGH.name, s.interval.high}, {i::COVERAGE.name, s.interval.coverage}}},
          {f::PRECISION.name, s.precision}};
}

}  // namespace

Document report_json(const Report& r) {
  namespace f = fields::top;
  Document runs = Document::array();
  for (const RunRecord& c : r.runs) runs.push_back(run_json(c));
  Document warnings = Document::array();
  for (const Warning& w : r.warnings)
    warnings.push_back({{fields::warning::CODE.name, w.code}, {fields::warning::MESSAGE.name, w.message}});
  return {
      {f::FORMAT.name, REPORT_FORMAT},
      {f::VERSION.name, REPORT_VERSION},
      {f::LABEL.name, r.label},
      {f::STARTED.name, r.started},
      {f::MACHINE.name, machine_json(r.machine, r.memory_latency)},
      {f::BUILD.name, build_json(r.build)},
      {f::WORK.name, work_json()},
      {f::RUNS.name, runs},
      {f::SUMMARY.name, summary_json(r.summary)},
      {f::WARNINGS.name, warnings},
      {f::LIMITS.name, limits_json(r.limits, true)},
  };
}

std::string dump_json(const Document& document) {
  return document.dump(-1, ' ', false, Document::error_handler_t::replace);
}
