#include "kovel/report/write.h"

#include "driver/benchmark_definition.h"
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
  Document out = Document::array();
  for (const Limit& l : limits) {
    Document limit = {{"nurses", l.nurses}, {"seconds", l.seconds}};
    if (with_range) limit["low"] = l.low, limit["high"] = l.high;
    out.push_back(std::move(limit));
  }
  return out;
}

namespace {

Document summary_json(const Summary& s) {
  return {{"min", s.min},
          {"median", s.median},
          {"max", s.max},
          {"spread", s.spread},
          {"calls_per_second", s.calls_per_second},
          {"interval", {{"low", s.interval.low}, {"high", s.interval.high}, {"coverage", s.interval.coverage}}},
          {"precision", s.precision}};
}

}  // namespace

Document report_json(const Report& r) {
  const MachineFacts& m = r.machine;
  Document runs = Document::array();
  for (const RunRecord& c : r.runs)
    runs.push_back({{"msecs", c.msecs},
                    {"wall_ms", c.wall_ms},
                    {"involuntary_switches", nullable(c.involuntary_switches)},
                    {"steal_ms", nullable(c.steal_ms)},
                    {"affinity", c.affinity.empty() ? Document(nullptr) : Document(c.affinity)},
                    {"cpus", c.cpus.empty() ? Document(nullptr) : Document(c.cpus)},
                    {"mhz", nullable(c.mhz)},
                    {"others_busy", nullable(c.others_busy)},
                    {"sibling_busy", nullable(c.sibling_busy)},
                    {"throttle_events", nullable(c.throttle_events)},
                    {"huge_page_bytes", nullable(c.huge_page_bytes)}});
  Document kinds = nullptr;
  if (m.cpu_kinds) {
    kinds = Document::array();
    for (const platform::CpuKind& k : *m.cpu_kinds)
      kinds.push_back({{"cpus", k.cpus}, {"capacity", k.capacity}});
  }
  Document latency = nullptr;
  if (r.memory_latency) {
    const MemoryLatency& l = *r.memory_latency;
    latency = {{"cache_ns", l.cache_ns},       {"table_ns", l.table_ns},
               {"main_ns", l.main_ns},         {"cache_bytes", l.cache_bytes},
               {"table_bytes", l.table_bytes}, {"main_bytes", l.main_bytes},
               {"others_busy", nullable(l.others_busy)}};
  }
  Document warnings = Document::array();
  for (const Warning& w : r.warnings) warnings.push_back({{"code", w.code}, {"message", w.message}});
  return {
      {"format", REPORT_FORMAT},
      {"version", REPORT_VERSION},
      {"label", r.label},
      {"started", r.started},
      {"machine",
       {{"cpu_model", nullable(m.cpu_model)},
        {"logical_cpus", nullable(m.logical_cpus)},
        {"memory_bytes", nullable(m.memory_bytes)},
        {"os", nullable(m.os)},
        {"kernel", nullable(m.kernel)},
        {"transparent_hugepages", nullable(m.transparent_hugepages)},
        {"cpu_governor", nullable(m.cpu_governor)},
        {"cpu_boost", nullable(m.cpu_boost)},
        {"hypervisor", nullable(m.hypervisor)},
        {"load_average", m.load_average ? Document(*m.load_average) : Document(nullptr)},
        {"emulated", nullable(m.emulated)},
        {"cache_bytes", nullable(m.cache_bytes)},
        {"cpu_kinds", kinds},
        {"frequency_driver", nullable(m.frequency_driver)},
        {"energy_preference", nullable(m.energy_preference)},
        {"memory_latency", latency}}},
      {"build",
       {{"kovel_version", r.build.kovel_version},
        {"compiler", r.build.compiler},
        {"build_type", r.build.build_type},
        {"flags", r.build.flags},
        {"optimised", r.build.optimised},
        {"sanitizers", r.build.sanitizers}}},
      {"work",
       {{"position", FIXED_OPENING},
        {"result", "draw"},
        {"calls", BENCHMARK_AB_CALLS},
        {"stores", BENCHMARK_STORES}}},
      {"runs", runs},
      {"summary", summary_json(r.summary)},
      {"warnings", warnings},
      {"limits", limits_json(r.limits, true)},
  };
}

std::string dump_json(const Document& document) {
  return document.dump(-1, ' ', false, Document::error_handler_t::replace);
}
