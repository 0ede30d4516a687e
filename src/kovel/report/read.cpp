#include "kovel/report/read.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "driver/benchmark_definition.h"
#include "kovel/report/fields.h"
#include "kovel/report/figures.h"
#include "kovel/report/json_path.h"
#include "kovel/report/json_reader.h"
#include "kovel/report/releases.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"

using nlohmann::json;

namespace {

namespace top = fields::top;
namespace mf = fields::machine;

// The number at `path` as the file writes it, cut for a message; `value`
// as JSON writes it when the file cannot be read again.
std::string as_written(std::string_view text, const std::string& path, const json& value) {
  return excerpt(raw_number(text, path).value_or(value.dump()));
}

// A report field that is missing or wrong; carries the field's path.
struct Bad {
  std::string field, reason;
};

enum class Kind { String, Integer, Number, Boolean, Object, Array };

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::String: return "a string";
    case Kind::Integer: return "a whole number";
    case Kind::Number: return "a number";
    case Kind::Boolean: return "true or false";
    case Kind::Object: return "an object";
    case Kind::Array: return "an array";
  }
  return "";
}

bool is_kind(const json& v, Kind k) {
  switch (k) {
    case Kind::String: return v.is_string();
    case Kind::Integer: return v.is_number_integer();
    case Kind::Number: return v.is_number();
    case Kind::Boolean: return v.is_boolean();
    case Kind::Object: return v.is_object();
    case Kind::Array: return v.is_array();
  }
  return false;
}

// The field `key` of object `obj` at path `path`, of the given kind; with
// `nullable`, null is accepted and yields nullptr.
const json* field(const json& obj, const std::string& path, const char* key, Kind kind,
                  bool nullable = false) {
  const std::string name = member_path(path, key);
  const auto it = obj.find(key);
  if (it == obj.end()) throw Bad{name, "missing"};
  if (nullable && it->is_null()) return nullptr;
  if (!is_kind(*it, kind))
    throw Bad{name, std::string("must be ") + kind_name(kind) + (nullable ? " or null" : "")};
  return &*it;
}

std::int64_t whole_in(std::string_view text, const json& obj, const std::string& path,
                     const char* key, std::int64_t lo, std::int64_t hi) {
  const std::string name = member_path(path, key);
  const std::string range = " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
  // A whole number too long for 64 bits arrives as a double.
  if (const auto it = obj.find(key); it != obj.end() && it->is_number_float()) {
    const std::string raw = raw_number(text, name).value_or(it->dump());
    if (raw.find_first_not_of("-0123456789") == std::string::npos) throw Bad{name, excerpt(raw) + range};
  }
  const json* v = field(obj, path, key, Kind::Integer);
  const bool fits = !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX);
  const std::int64_t x = fits ? v->get<std::int64_t>() : INT64_MAX;
  if (!fits || x < lo || x > hi) throw Bad{name, as_written(text, name, *v) + range};
  return x;
}

std::optional<std::string> optional_string(const json& obj, const std::string& path, const char* key) {
  const json* v = field(obj, path, key, Kind::String, true);
  return v ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

std::optional<bool> optional_bool(const json& obj, const std::string& path, const char* key) {
  const json* v = field(obj, path, key, Kind::Boolean, true);
  return v ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

// A computed figure in the shortest form that reads back as the same double.
std::string shortest_text(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return format_number("%.0f", v);
  for (int digits = 1; digits <= 17; digits++) {
    const std::string text = format_number(("%." + std::to_string(digits) + "g").c_str(), v);
    if (std::strtod(text.c_str(), nullptr) == v) return text;
  }
  return format_number("%.17g", v);
}

// Whether the text is a UTC time as reports write it,
// 2026-12-15T09:32:30Z, of a day that exists.
bool is_utc_time(const std::string& t) {
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
      t[16] != ':' || t[19] != 'Z')
    return false;
  const auto digits = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; i++) {
      if (t[i] < '0' || t[i] > '9') return -1;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60)
    return false;
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  return date.ok();
}

// Frequency governors are named as kernel modules are.
bool is_governor_name(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (const char ch : name)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  return true;
}

// The flags against what the build says of itself: a report may not claim
// an optimised build whose flags optimise nothing, nor deny sanitizers its
// flags name.
void check_build(const BuildFacts& b) {
  if (b.flags == "unknown") return;  // a build that did not record its flags
  std::string level;                 // the last -O flag decides, as for the compiler
  std::size_t at = 0;
  bool sanitized = false;
  while (at < b.flags.size()) {
    const std::size_t end = std::min(b.flags.find(' ', at), b.flags.size());
    const std::string flag = b.flags.substr(at, end - at);
    if (flag.starts_with("-O")) level = flag;
    if (flag.starts_with("-fsanitize=")) sanitized = true;
    at = end + 1;
  }
  if (b.optimised && (level.empty() || level == "-O0"))
    throw Bad{"build.optimised", "is true, but the flags \"" + excerpt(b.flags) + "\" optimise nothing"};
  if (sanitized && !b.sanitizers)
    throw Bad{"build.sanitizers", "is false, but the flags \"" + excerpt(b.flags) + "\" name sanitizers"};
}

// A list of logical CPUs, each from 0 to 65535; with `sorted`, each once
// and in order, as calibrate writes a run's lists.
std::vector<int> cpu_list(const json& v, const std::string& path, bool sorted = false) {
  if (!v.is_array() || v.empty()) throw Bad{path, "must be a list of CPU numbers"};
  std::vector<int> cpus;
  for (const json& cpu : v) {
    if (!cpu.is_number_integer() || cpu.get<std::int64_t>() < 0 || cpu.get<std::int64_t>() > 65535)
      throw Bad{path, "must be a list of CPU numbers from 0 to 65535"};
    cpus.push_back(cpu.get<int>());
    if (sorted && cpus.size() > 1 && cpus[cpus.size() - 2] >= cpus.back())
      throw Bad{path, "must list each CPU once, in order"};
  }
  return cpus;
}

// "0-2,4-7", as the kernel writes a list of CPUs.
std::string cpu_ranges(const std::vector<int>& cpus) {
  std::string out;
  for (std::size_t i = 0; i < cpus.size();) {
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) j++;
    out += (out.empty() ? "" : ",") + std::to_string(cpus[i]) + (j > i ? "-" + std::to_string(cpus[j]) : "");
    i = j + 1;
  }
  return out;
}

// A CPU the machine does not have: one not online, where the report lists
// those (version 4); else one numbered the count of the machine's logical
// CPUs or more.
void check_cpus_exist(const std::vector<int>& cpus, const std::string& path, const MachineFacts& m) {
  if (m.online_cpus) {
    for (const int cpu : cpus)
      if (!std::binary_search(m.online_cpus->begin(), m.online_cpus->end(), cpu))
        throw Bad{path, "names CPU " + std::to_string(cpu) + ", which is not online (" +
                            cpu_ranges(*m.online_cpus) + ")"};
    return;
  }
  if (!m.logical_cpus) return;
  for (const int cpu : cpus)
    if (cpu >= *m.logical_cpus)
      throw Bad{path, "names CPU " + std::to_string(cpu) + ", but the machine has " +
                          std::to_string(*m.logical_cpus) + " logical CPUs (0 to " +
                          std::to_string(*m.logical_cpus - 1) + ")"};
}

// The latencies in the order of their blocks, beyond noise, and the blocks
// those kovel measures.
void check_latency(const MemoryLatency& l) {
  const std::string path = "machine.memory_latency";
  const struct {
    const char* key;
    std::int64_t got, want;
  } blocks[] = {{fields::latency::CACHE_BYTES.name, l.cache_bytes, LATENCY_CACHE_BLOCK},
                {fields::latency::TABLE_BYTES.name, l.table_bytes, LATENCY_TABLE_BLOCK},
                {fields::latency::MAIN_BYTES.name, l.main_bytes, LATENCY_MAIN_BLOCK}};
  for (const auto& b : blocks)
    if (b.got != b.want)
      throw Bad{member_path(path, b.key),
                std::to_string(b.got) + " is not the block kovel measures (" + std::to_string(b.want) + ")"};
  const struct {
    const char *larger, *smaller;
    double larger_ns, smaller_ns;
  } order[] = {{fields::latency::TABLE_NS.name, fields::latency::CACHE_NS.name, l.table_ns, l.cache_ns},
               {fields::latency::MAIN_NS.name, fields::latency::TABLE_NS.name, l.main_ns, l.table_ns},
               // The ends too: two steps each within the margin can add up
               // to main memory faster than the cache.
               {fields::latency::MAIN_NS.name, fields::latency::CACHE_NS.name, l.main_ns, l.cache_ns}};
  for (const auto& o : order)
    if (o.larger_ns * LATENCY_ORDER_MARGIN < o.smaller_ns)
      throw Bad{member_path(path, o.larger),
                shortest_text(o.larger_ns) + " ns is far below " + o.smaller + " (" + shortest_text(o.smaller_ns) +
                    " ns), which a smaller block gave: no measurement is out of order by that much"};
}

// Whether the report holds the field: calibrate writes every field of its
// version, null where a fact is unknown, so a field missing from a report
// of the field's version or later was taken out; older reports may lack it.
bool present(const json& obj, const std::string& path, const FieldName& f, int version) {
  if (obj.contains(f.name)) return true;
  if (version >= f.since) throw Bad{member_path(path, f.name), "missing"};
  return false;
}

// A number from lo to hi, or null; one out of range is named as the
// report writes it.
std::optional<double> figure_in(std::string_view text, const json& obj, const std::string& path,
                                const char* key, double lo, double hi) {
  const json* v = field(obj, path, key, Kind::Number, true);
  if (v == nullptr) return std::nullopt;
  const double x = v->get<double>();
  const std::string name = member_path(path, key);
  if (!(x >= lo && x <= hi))
    throw Bad{name, as_written(text, name, *v) + " is out of range (" + shortest_text(lo) + " to " +
                        shortest_text(hi) + ")"};
  return x;
}

// A figure of a field newer than the first version: a number from lo to
// hi, or null; absent in older reports.
std::optional<double> optional_figure(std::string_view text, const json& obj, const std::string& path,
                                      const FieldName& f, double lo, double hi, int version) {
  if (!present(obj, path, f, version)) return std::nullopt;
  return figure_in(text, obj, path, f.name, lo, hi);
}

// A count of a field newer than the first version: a whole number from 0,
// or null; absent in older reports.
std::optional<std::int64_t> optional_count(std::string_view text, const json& obj,
                                           const std::string& path, const FieldName& f, int version) {
  if (!present(obj, path, f, version) || !field(obj, path, f.name, Kind::Integer, true)) return std::nullopt;
  return whole_in(text, obj, path, f.name, 0, INT64_MAX);
}

// The facts a version 2 report added to the machine.
void read_machine_additions(std::string_view text, const json& m, Report& r) {
  const int v = r.version;
  if (const auto bytes = optional_count(text, m, "machine", mf::CACHE_BYTES, v))
    r.machine.cache_bytes = static_cast<std::uint64_t>(*bytes);
  if (present(m, "machine", mf::CPU_KINDS, v))
    if (const json* kinds = field(m, "machine", mf::CPU_KINDS.name, Kind::Array, true)) {
      std::vector<platform::CpuKind> out;
      for (std::size_t i = 0; i < kinds->size(); i++) {
        const std::string path = element_path("machine.cpu_kinds", i);
        const json& k = (*kinds)[i];
        if (!k.is_object()) throw Bad{path, "must be an object"};
        namespace kf = fields::cpu_kind;
        out.push_back({cpu_list(*field(k, path, kf::CPUS.name, Kind::Array), member_path(path, kf::CPUS.name)),
                       whole_in(text, k, path, kf::CAPACITY.name, 0, INT64_MAX)});
      }
      std::vector<int> all;
      for (const platform::CpuKind& k : out) all.insert(all.end(), k.cpus.begin(), k.cpus.end());
      std::sort(all.begin(), all.end());
      if (const auto twice = std::adjacent_find(all.begin(), all.end()); twice != all.end())
        throw Bad{"machine.cpu_kinds", "lists CPU " + std::to_string(*twice) + " twice"};
      check_cpus_exist(all, "machine.cpu_kinds", r.machine);
      r.machine.cpu_kinds = out;
    }
  if (present(m, "machine", mf::FREQUENCY_DRIVER, v))
    r.machine.frequency_driver = optional_string(m, "machine", mf::FREQUENCY_DRIVER.name);
  if (present(m, "machine", mf::ENERGY_PREFERENCE, v))
    r.machine.energy_preference = optional_string(m, "machine", mf::ENERGY_PREFERENCE.name);
  if (present(m, "machine", mf::MEMORY_LATENCY, v))
    if (const json* l = field(m, "machine", mf::MEMORY_LATENCY.name, Kind::Object, true)) {
      namespace lf = fields::latency;
      const std::string path = "machine.memory_latency";
      const auto ns = [&](const char* key) {
        const auto ns = figure_in(text, *l, path, key, 0.01, 1e6);
        if (!ns) throw Bad{member_path(path, key), "must be a number"};
        return *ns;
      };
      r.memory_latency = MemoryLatency{ns(lf::CACHE_NS.name), ns(lf::TABLE_NS.name), ns(lf::MAIN_NS.name),
                                       whole_in(text, *l, path, lf::CACHE_BYTES.name, 1, INT64_MAX),
                                       whole_in(text, *l, path, lf::TABLE_BYTES.name, 1, INT64_MAX),
                                       whole_in(text, *l, path, lf::MAIN_BYTES.name, 1, INT64_MAX)};
      r.memory_latency->others_busy = optional_figure(text, *l, path, lf::OTHERS_BUSY, 0, 1, v);
      check_latency(*r.memory_latency);
    }
}

// What the machine makes impossible for a run: CPUs it does not have, a
// run seen outside the CPUs it was kept on, more of its table on huge
// pages than the machine has memory, or any with huge pages off.
void check_run_on(const RunRecord& c, const std::string& path, const MachineFacts& m) {
  check_cpus_exist(c.affinity, member_path(path, fields::run::AFFINITY.name), m);
  check_cpus_exist(c.cpus, member_path(path, fields::run::CPUS.name), m);
  if (!c.affinity.empty())
    for (const int cpu : c.cpus)
      if (std::find(c.affinity.begin(), c.affinity.end(), cpu) == c.affinity.end())
        throw Bad{member_path(path, fields::run::CPUS.name), "names CPU " + std::to_string(cpu) +
                                                 ", outside the run's affinity, the CPUs it was kept on"};
  // One CPU has no other CPU, nor another thread on its core, to be busy.
  if (m.logical_cpus == 1)
    for (const auto& [field, share] : {std::pair{fields::run::OTHERS_BUSY, c.others_busy},
                                       std::pair{fields::run::SIBLING_BUSY, c.sibling_busy}})
      if (share)
        throw Bad{member_path(path, field.name), shortest_text(*share) +
                                                     ", but the machine has one logical CPU: there is no other "
                                                     "CPU or thread to be busy"};
  // Some task waits for a CPU or for memory at most all the time of the run.
  for (const auto& [field, stalled] : {std::pair{fields::run::CPU_PRESSURE_MS, c.cpu_pressure_ms},
                                       std::pair{fields::run::MEMORY_PRESSURE_MS, c.memory_pressure_ms}})
    if (stalled && *stalled > c.wall_ms + cpu_time_allowance(c.wall_ms))
      throw Bad{member_path(path, field.name), grouped(*stalled) + " ms stalled in a run of " + grouped(c.wall_ms) +
                                                   " ms: more than the whole run"};
  // The hypervisor cannot steal more than all the CPUs' time.
  if (c.steal_ms && m.logical_cpus &&
      *c.steal_ms > c.wall_ms * std::int64_t{*m.logical_cpus} + cpu_time_allowance(c.wall_ms))
    throw Bad{member_path(path, fields::run::STEAL_MS.name),
              grouped(*c.steal_ms) + " ms stolen in " + grouped(c.wall_ms) + " ms on " +
                  std::to_string(*m.logical_cpus) + " logical CPUs: more than all their time"};
  if (!c.huge_page_bytes || *c.huge_page_bytes == 0) return;
  const std::string huge = member_path(path, fields::run::HUGE_PAGE_BYTES.name);
  if (m.memory_bytes && static_cast<std::uint64_t>(*c.huge_page_bytes) > *m.memory_bytes)
    throw Bad{huge, std::to_string(*c.huge_page_bytes) + " is more than the machine's memory (" +
                        std::to_string(*m.memory_bytes) + " bytes)"};
  if (m.transparent_hugepages == "never")
    throw Bad{huge, std::to_string(*c.huge_page_bytes) + " bytes on huge pages, but the machine's "
                                                         "transparent huge pages are \"never\""};
}

// The conditions versions 2 and 3 added to each run.
void read_run_additions(std::string_view text, const json& run, const std::string& path, int version,
                        RunRecord& c) {
  namespace f = fields::run;
  for (const auto& [key, list] : {std::pair{f::AFFINITY, &c.affinity}, std::pair{f::CPUS, &c.cpus}})
    if (present(run, path, key, version))
      if (const json* v = field(run, path, key.name, Kind::Array, true))
        // Version 2 on Windows listed the child's two readings as read.
        *list = cpu_list(*v, member_path(path, key.name), version >= 3);
  c.mhz = optional_figure(text, run, path, f::MHZ, 0.001, MHZ_MAX, version);
  c.others_busy = optional_figure(text, run, path, f::OTHERS_BUSY, 0, 1, version);
  c.sibling_busy = optional_figure(text, run, path, f::SIBLING_BUSY, 0, 1, version);
  c.throttle_events = optional_count(text, run, path, f::THROTTLE_EVENTS, version);
  c.huge_page_bytes = optional_count(text, run, path, f::HUGE_PAGE_BYTES, version);
  c.memory_before_ns = optional_figure(text, run, path, f::MEMORY_BEFORE_NS, 0.01, 1e6, version);
  c.memory_after_ns = optional_figure(text, run, path, f::MEMORY_AFTER_NS, 0.01, 1e6, version);
  c.clock_before_ns = optional_figure(text, run, path, f::CLOCK_BEFORE_NS, 0.001, 1e6, version);
  c.clock_after_ns = optional_figure(text, run, path, f::CLOCK_AFTER_NS, 0.001, 1e6, version);
  c.cpu_pressure_ms = optional_count(text, run, path, f::CPU_PRESSURE_MS, version);
  c.memory_pressure_ms = optional_count(text, run, path, f::MEMORY_PRESSURE_MS, version);
}

// The format and a version this kovel reads; returns the version.
int check_format(const json& doc, std::string_view text) {
  if (!doc.is_object()) throw Bad{DOCUMENT_PATH, "must be a JSON object"};
  const std::string format = field(doc, "", top::FORMAT.name, Kind::String)->get<std::string>();
  if (format != REPORT_FORMAT)
    throw Bad{top::FORMAT.name, "\"" + excerpt(format) + "\" is not \"" + REPORT_FORMAT + "\""};
  const std::int64_t version = whole_in(text, doc, "", top::VERSION.name, 1, INT64_MAX);
  if (version > REPORT_VERSION)
    throw Bad{top::VERSION.name, "format version " + std::to_string(version) +
                             " is newer than this kovel reads (" + std::to_string(REPORT_VERSION) +
                             "); use a newer kovel"};
  return static_cast<int>(version);
}

// The label and the time the calibration started.
void read_identity(const json& doc, Report& r) {
  r.label = field(doc, "", top::LABEL.name, Kind::String)->get<std::string>();
  r.started = field(doc, "", top::STARTED.name, Kind::String)->get<std::string>();
  if (!is_utc_time(r.started))
    throw Bad{top::STARTED.name, "\"" + excerpt(r.started) + "\" is not a UTC time such as 2026-12-15T09:32:30Z"};
}

std::array<double, 3> load_average(const json& v) {
  if (v.size() != 3) throw Bad{"machine.load_average", "must hold three numbers"};
  std::array<double, 3> la{};
  for (int i = 0; i < 3; i++) {
    if (!v[i].is_number()) throw Bad{"machine.load_average", "must hold three numbers"};
    if (!(v[i].get<double>() >= 0)) throw Bad{"machine.load_average", "must hold three numbers of 0 or more"};
    la[i] = v[i].get<double>();
  }
  return la;
}

// The machine's facts, those of version 2 reports among them.
void read_machine(const json& doc, std::string_view text, Report& r) {
  const json& m = *field(doc, "", top::MACHINE.name, Kind::Object);
  r.machine.cpu_model = optional_string(m, "machine", mf::CPU_MODEL.name);
  if (field(m, "machine", mf::LOGICAL_CPUS.name, Kind::Integer, true))
    r.machine.logical_cpus = static_cast<int>(whole_in(text, m, "machine", mf::LOGICAL_CPUS.name, 1, 1 << 20));
  // The online CPUs' numbers: as many as the count, each once, in order.
  if (present(m, "machine", mf::ONLINE_CPUS, r.version))
    if (const json* v = field(m, "machine", mf::ONLINE_CPUS.name, Kind::Array, true)) {
      r.machine.online_cpus = cpu_list(*v, member_path("machine", mf::ONLINE_CPUS.name), true);
      if (r.machine.logical_cpus && r.machine.online_cpus->size() != std::size_t(*r.machine.logical_cpus))
        throw Bad{member_path("machine", mf::ONLINE_CPUS.name),
                  "lists " + std::to_string(r.machine.online_cpus->size()) + " CPUs, but logical_cpus is " +
                      std::to_string(*r.machine.logical_cpus)};
    }
  if (field(m, "machine", mf::MEMORY_BYTES.name, Kind::Integer, true))
    r.machine.memory_bytes =
        static_cast<std::uint64_t>(whole_in(text, m, "machine", mf::MEMORY_BYTES.name, 1, INT64_MAX));
  r.machine.os = optional_string(m, "machine", mf::OS.name);
  r.machine.kernel = optional_string(m, "machine", mf::KERNEL.name);
  r.machine.transparent_hugepages = optional_string(m, "machine", mf::TRANSPARENT_HUGEPAGES.name);
  if (const auto& mode = r.machine.transparent_hugepages;
      mode && *mode != "always" && *mode != "madvise" && *mode != "never")
    throw Bad{"machine.transparent_hugepages",
              "\"" + excerpt(*mode) + "\" is not one of always, madvise and never"};
  r.machine.cpu_governor = optional_string(m, "machine", mf::CPU_GOVERNOR.name);
  if (r.machine.cpu_governor && !is_governor_name(*r.machine.cpu_governor))
    throw Bad{"machine.cpu_governor",
              "\"" + excerpt(*r.machine.cpu_governor) +
                  "\" is not a governor's name (lower-case letters, digits and _)"};
  r.machine.cpu_boost = optional_bool(m, "machine", mf::CPU_BOOST.name);
  r.machine.hypervisor = optional_bool(m, "machine", mf::HYPERVISOR.name);
  if (const json* v = field(m, "machine", mf::LOAD_AVERAGE.name, Kind::Array, true))
    r.machine.load_average = load_average(*v);
  // Reports written before this fact was recorded do not say.
  if (present(m, "machine", mf::EMULATED, r.version))
    r.machine.emulated = optional_bool(m, "machine", mf::EMULATED.name);
  read_machine_additions(text, m, r);
}

void read_build(const json& doc, Report& r) {
  namespace f = fields::build;
  const json& b = *field(doc, "", top::BUILD.name, Kind::Object);
  r.build.kovel_version = field(b, "build", f::VERSION.name, Kind::String)->get<std::string>();
  r.build.compiler = field(b, "build", f::COMPILER.name, Kind::String)->get<std::string>();
  r.build.build_type = field(b, "build", f::BUILD_TYPE.name, Kind::String)->get<std::string>();
  r.build.flags = field(b, "build", f::FLAGS.name, Kind::String)->get<std::string>();
  r.build.optimised = field(b, "build", f::OPTIMISED.name, Kind::Boolean)->get<bool>();
  r.build.sanitizers = field(b, "build", f::SANITIZERS.name, Kind::Boolean)->get<bool>();
  if (const auto problem = release_problem(r.build.kovel_version, r.version))
    throw Bad{member_path("build", f::VERSION.name), *problem};
  check_build(r.build);
}

// A report of other work is not a calibration of this benchmark.
void check_work(const json& doc) {
  namespace f = fields::work;
  const json& w = *field(doc, "", top::WORK.name, Kind::Object);
  if (field(w, "work", f::POSITION.name, Kind::String)->get<std::string>() != FIXED_OPENING)
    throw Bad{"work.position", std::string("is not the benchmark position ") + FIXED_OPENING};
  if (field(w, "work", f::RESULT.name, Kind::String)->get<std::string>() != "draw")
    throw Bad{"work.result", "is not the benchmark's result, draw"};
  if (field(w, "work", f::CALLS.name, Kind::Integer)->get<std::uint64_t>() != BENCHMARK_AB_CALLS)
    throw Bad{"work.calls", "is not the benchmark's " + std::to_string(BENCHMARK_AB_CALLS)};
  if (field(w, "work", f::STORES.name, Kind::Integer)->get<std::uint64_t>() != BENCHMARK_STORES)
    throw Bad{"work.stores", "is not the benchmark's " + std::to_string(BENCHMARK_STORES)};
}

RunRecord read_run(const json& run, const std::string& path, std::string_view text, int version) {
  if (!run.is_object()) throw Bad{path, "must be an object"};
  RunRecord c;
  namespace f = fields::run;
  c.msecs = static_cast<std::int32_t>(whole_in(text, run, path, f::MSECS.name, 1, INT32_MAX));
  c.wall_ms = whole_in(text, run, path, f::WALL_MS.name, 1, INT64_MAX);
  // One thread cannot spend more CPU time than the time that passed.
  if (c.msecs > c.wall_ms + cpu_time_allowance(c.wall_ms))
    throw Bad{member_path(path, f::MSECS.name), std::to_string(c.msecs) + " ms of CPU time in " +
                                              std::to_string(c.wall_ms) +
                                              " ms of wall time: more than one thread could spend"};
  if (field(run, path, f::INVOLUNTARY_SWITCHES.name, Kind::Integer, true))
    c.involuntary_switches = whole_in(text, run, path, f::INVOLUNTARY_SWITCHES.name, 0, INT64_MAX);
  if (field(run, path, f::STEAL_MS.name, Kind::Integer, true))
    c.steal_ms = whole_in(text, run, path, f::STEAL_MS.name, 0, INT64_MAX);
  read_run_additions(text, run, path, version, c);
  return c;
}

void read_runs(const json& doc, std::string_view text, Report& r) {
  const json& runs = *field(doc, "", top::RUNS.name, Kind::Array);
  if (runs.empty()) throw Bad{"runs", "holds no run"};
  if (runs.size() > std::size_t{MAX_RUNS})
    throw Bad{"runs", "holds " + grouped(static_cast<std::int64_t>(runs.size())) + " runs; calibrate makes " +
                          grouped(MAX_RUNS) + " at most"};
  for (std::size_t i = 0; i < runs.size(); i++) {
    r.runs.push_back(read_run(runs[i], element_path("runs", i), text, r.version));
    check_run_on(r.runs.back(), element_path("runs", i), r.machine);
  }
}

// A figure a report states against the one its runs give.
struct Stated {
  std::string path;
  const json& value;
  double want;
};

void check_stated(std::string_view text, const std::vector<Stated>& figures) {
  for (const Stated& f : figures)
    if (!near(f.value.get<double>(), f.want))
      throw Bad{f.path, as_written(text, f.path, f.value) + " does not match the runs (" +
                            shortest_text(f.want) + ")"};
}

// The median's interval and precision a version 3 summary states: of their
// kinds and ranges, and those of the runs.
void check_interval(const json& s, std::string_view text, const Summary& expect) {
  namespace f = fields::interval;
  const json& i = *field(s, "summary", fields::summary::INTERVAL.name, Kind::Object);
  const std::string path = "summary.interval";
  whole_in(text, i, path, f::LOW.name, 1, INT32_MAX);
  whole_in(text, i, path, f::HIGH.name, 1, INT32_MAX);
  field(i, path, f::COVERAGE.name, Kind::Number);
  const char* precision = fields::summary::PRECISION.name;
  field(s, "summary", precision, Kind::Number);
  check_stated(text, {{member_path(path, f::LOW.name), i[f::LOW.name], double(expect.interval.low)},
                      {member_path(path, f::HIGH.name), i[f::HIGH.name], double(expect.interval.high)},
                      {member_path(path, f::COVERAGE.name), i[f::COVERAGE.name], expect.interval.coverage},
                      {member_path("summary", precision), s[precision], expect.precision}});
}

// The summary, which must be the one the runs give. The median's interval
// and precision are drawn from the runs for every version; version 3
// states them, and they are checked.
void read_summary(const json& doc, std::string_view text, Report& r) {
  namespace f = fields::summary;
  const json& s = *field(doc, "", fields::top::SUMMARY.name, Kind::Object);
  const Summary expect = summarize(r.runs);
  r.summary = expect;
  const auto whole = [&](const FieldName& field) {
    return static_cast<std::int32_t>(whole_in(text, s, "summary", field.name, 1, INT32_MAX));
  };
  r.summary.min = whole(f::MIN);
  r.summary.median = whole(f::MEDIAN);
  r.summary.max = whole(f::MAX);
  r.summary.spread = field(s, "summary", f::SPREAD.name, Kind::Number)->get<double>();
  r.summary.calls_per_second = field(s, "summary", f::CALLS_PER_SECOND.name, Kind::Number)->get<double>();
  std::vector<Stated> stated;
  for (const auto& [name, want] : {std::pair{f::MIN, double(expect.min)}, std::pair{f::MEDIAN, double(expect.median)},
                                   std::pair{f::MAX, double(expect.max)}, std::pair{f::SPREAD, expect.spread},
                                   std::pair{f::CALLS_PER_SECOND, expect.calls_per_second}})
    stated.push_back({member_path("summary", name.name), s[name.name], want});
  check_stated(text, stated);
  if (present(s, "summary", f::INTERVAL, r.version)) check_interval(s, text, expect);
}

void read_warnings(const json& doc, Report& r) {
  namespace f = fields::warning;
  const json& ws = *field(doc, "", fields::top::WARNINGS.name, Kind::Array);
  for (std::size_t i = 0; i < ws.size(); i++) {
    const std::string path = element_path("warnings", i);
    if (!ws[i].is_object()) throw Bad{path, "must be an object"};
    const std::string code = field(ws[i], path, f::CODE.name, Kind::String)->get<std::string>();
    if (!is_warning_code(code))
      throw Bad{member_path(path, f::CODE.name),
                "\"" + excerpt(code) + "\" is not a warning code (lower-case words joined by -, not \"stable\")"};
    r.warnings.push_back({code, field(ws[i], path, f::MESSAGE.name, Kind::String)->get<std::string>()});
  }
}

// The limits, which must be those of the median and, from version 3, of
// its interval's ends.
void read_limits(const json& doc, std::string_view text, Report& r) {
  namespace f = fields::limit;
  const json& ls = *field(doc, "", fields::top::LIMITS.name, Kind::Array);
  const std::vector<Limit> expect = limits_for(r.summary.median, r.summary.interval);
  if (ls.size() != expect.size()) throw Bad{"limits", "must hold " + std::to_string(expect.size()) + " limits"};
  for (std::size_t i = 0; i < ls.size(); i++) {
    const std::string path = element_path("limits", i);
    if (!ls[i].is_object()) throw Bad{path, "must be an object"};
    Limit l = expect[i];
    l.nurses = static_cast<int>(whole_in(text, ls[i], path, f::NURSES.name, 0, INT32_MAX));
    if (l.nurses != expect[i].nurses)
      throw Bad{member_path(path, f::NURSES.name), std::to_string(l.nurses) + " where " +
                                                       std::to_string(expect[i].nurses) + " belongs"};
    const auto seconds = [&](const FieldName& key, double want, const char* against) {
      const std::string name = member_path(path, key.name);
      const double got = field(ls[i], path, key.name, Kind::Number)->get<double>();
      if (!near(got, want))
        throw Bad{name, as_written(text, name, ls[i][key.name]) + " does not match " + against + " (" +
                            format_number("%.2f", want) + ")"};
    };
    seconds(f::SECONDS, expect[i].seconds, "the median");
    if (present(ls[i], path, f::LOW, r.version)) {
      seconds(f::LOW, expect[i].low, "the interval's low end");
      seconds(f::HIGH, expect[i].high, "the interval's high end");
    }
    r.limits.push_back(l);
  }
}

Report read_report(const json& doc, std::string_view text) {
  Report r;
  r.version = check_format(doc, text);
  read_identity(doc, r);
  read_machine(doc, text, r);
  read_build(doc, r);
  check_work(doc);
  read_runs(doc, text, r);
  read_summary(doc, text, r);
  read_warnings(doc, r);
  read_limits(doc, text, r);
  return r;
}

}  // namespace

bool is_warning_code(std::string_view code) {
  if (code.empty() || code.size() > 64 || code == "stable") return false;
  for (std::size_t i = 0; i < code.size(); i++) {
    const char c = code[i];
    const bool joins = c == '-' && i > 0 && i + 1 < code.size() && code[i - 1] != '-';
    if (!(c >= 'a' && c <= 'z') && !joins) return false;
  }
  return true;
}

CheckedReport check_report(std::string_view text) {
  JsonDocument document = read_json(text);
  if (!document.value) return {std::nullopt, document.error};
  try {
    return {read_report(*document.value, text), ""};
  } catch (const Bad& bad) {
    return {std::nullopt, bad.field + ": " + bad.reason};
  }
}
