/*
 * Derives a report from a calibration's runs and writes reports as JSON. The writing is driven by
 * tables: section_json walks a record's field list and visits each field's slot, and value_json
 * turns the slot's value into JSON, calling section_json again for nested records and lists of
 * them. A field added to such a table is therefore written without a change to these two
 * functions. The latency and the first format's limits need their own handling on top of that
 * walk.
 */
#include "kovel/report/write.h"

#include <type_traits>

#include "kovel/report/figures.h"
#include "kovel/report/verdict.h"

Report make_report(std::string label, std::string started, MachineFacts machine, BuildFacts build,
                  std::vector<RunRecord> runs, std::optional<MemoryLatency> memory_latency) {
  Report r;
  r.label = std::move(label);
  r.started = std::move(started);
  r.machine = std::move(machine);
  r.build = std::move(build);
  r.runs = std::move(runs);
  r.memory_latency = memory_latency;
  // From here only r's own members hold the data, since the parameters have been moved from. The
  // order matters too: the verdict reads the summary, and the limits read its median and interval.
  r.summary = summarize(r.runs);
  r.warnings = verdict(r.runs, r.summary, r.machine, r.build, r.memory_latency, r.version);
  r.limits = limits_for(r.summary.median, r.summary.interval);
  return r;
}

namespace {

// Each record's fields, by its type.
constexpr std::span<const Field<platform::CpuKind>> fields_of(const platform::CpuKind*) { return fields::cpu_kind::ALL; }
// The pointer only selects the overload by its type and is never read. A record type newly nested
// in a field needs its own overload here, or value_json does not compile for it.
constexpr std::span<const Field<BuildFacts>> fields_of(const BuildFacts*) { return fields::build::ALL; }
constexpr std::span<const Field<RunRecord>> fields_of(const RunRecord*) { return fields::run::ALL; }
constexpr std::span<const Field<Summary>> fields_of(const Summary*) { return fields::summary::ALL; }
constexpr std::span<const Field<Interval>> fields_of(const Interval*) { return fields::interval::ALL; }
constexpr std::span<const Field<Warning>> fields_of(const Warning*) { return fields::warning::ALL; }
constexpr std::span<const Field<Limit>> fields_of(const Limit*) { return fields::limit::ALL; }

// std::string is a class too, but is left out so that it is written as a JSON string.
template <class T>
constexpr bool is_record = std::is_class_v<T> && !std::is_same_v<T, std::string>;

// A list of records, each written as its section's object.
template <class T>
constexpr bool is_record_list = false;
template <class T>
constexpr bool is_record_list<std::vector<T>> = is_record<T>;

// A value as its field holds it: null where it is unknown (a list of CPUs
// that may be null is unknown where empty), a record as its section's
// object, a list of records as a list of them.
template <class T>
Document value_json(const T& value, const FieldDescriptor& descriptor) {
  // An empty list gives null under a nullable descriptor and [] under any other.
  if constexpr (std::is_same_v<T, std::vector<int>>) {
    return descriptor.nullable && value.empty() ? Document(nullptr) : Document(value);
  } else if constexpr (std::is_same_v<T, std::optional<std::vector<platform::CpuKind>>>) {
    // Unset gives null, while a list that is set but empty goes on to the record list branch and
    // gives [].
    if (!value) return nullptr;
    return value_json(*value, descriptor);
  } else if constexpr (requires { value.has_value(); }) {
    return value ? value_json(*value, descriptor) : Document(nullptr);
  } else if constexpr (is_record_list<T>) {
    // Starting from an array keeps an empty list as [], where a default Document would be null.
    Document out = Document::array();
    for (const auto& item : value) out.push_back(section_json<typename T::value_type>(item, fields_of(&item)));
    return out;
  } else if constexpr (is_record<T> && !requires { value.size(); }) {
    // The test for size() keeps containers of plain values, such as a list of strings, out of this
    // branch.
    return section_json<T>(value, fields_of(&value));
  } else {
    return Document(value);
  }
}

Document constant_json(const Constant& constant) {
  return std::visit(
      [](const auto& v) -> Document {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) return nullptr;
        else return Document(v);
      },
      constant);
}

}  // namespace

template <class R>
Document section_json(const R& record, std::span<const Field<R>> fields) {
  Document out = Document::object();
  for (const Field<R>& field : fields)
    out[field.descriptor.name] = std::visit(
        [&](const auto& slot) -> Document {
          using S = std::decay_t<decltype(slot)>;
          // A slot is empty for a constant, a function computing the value from the whole record,
          // or a pointer to member. The last is no pointer to std::is_pointer_v, so it reaches the
          // final branch.
          if constexpr (std::is_same_v<S, std::monostate>) return constant_json(field.descriptor.constant);
          else if constexpr (std::is_pointer_v<S>) return slot(record);
          else return value_json(record.*slot, field.descriptor);
        },
        field.slot);
  return out;
}

// The template's body is in this source file, so a record type that other sources write and
// nothing here instantiates needs a line like this to link.
template Document section_json(const fields::work::Work&, std::span<const Field<fields::work::Work>>);

Document machine_json(const Report& r) {
  // The latency belongs to the report and not to MachineFacts, so its field is filled in
  // afterwards, found by the address of its section.
  Document out = section_json<MachineFacts>(r.machine, fields::machine::ALL);
  for (const auto& field : fields::machine::ALL)
    if (field.descriptor.section == &fields::latency::SECTION)
      out[field.descriptor.name] =
          r.memory_latency ? section_json<MemoryLatency>(*r.memory_latency, fields::latency::ALL) : Document(nullptr);
  return out;
}

Document limits_json(const std::vector<Limit>& limits, bool with_range) {
  Document out = Document::array();
  for (const Limit& l : limits) {
    Document limit = section_json<Limit>(l, fields::limit::ALL);
    // Without the range, the fields of the first format: the nurses and the
    // seconds.
    if (!with_range)
      for (const auto& field : fields::limit::ALL)
        if (field.descriptor.since > 1) limit.erase(field.descriptor.name);
    out.push_back(std::move(limit));
  }
  return out;
}

Document run_json(const RunRecord& run) { return section_json<RunRecord>(run, fields::run::ALL); }

Document report_json(const Report& r) { return section_json<Report>(r, fields::top::ALL); }

std::string dump_json(const Document& document) {
  return document.dump(-1, ' ', false, Document::error_handler_t::replace);
}
