/*
 * Turns the JSON text of a report, or one run's object, into typed records, or into a message that
 * names the field at fault. read_fields walks a section's table of fields and hands each value to
 * read_member, which recurses through records_of or read_fields for nested records. A failed check
 * throws Bad, which the two entry points at the end catch and turn into the error text. The
 * format's version must be known before any field is read, since it decides which fields are
 * required, allowed or refused. A whole report is then checked for consistency, and some of its
 * figures are replaced by ones computed from its runs.
 */
#include "kovel/report/read.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <type_traits>

#include "kovel/report/consistency.h"
#include "kovel/report/figures.h"
#include "kovel/report/json_schema.h"
#include "kovel/report/json_reader.h"
#include "kovel/report/reading.h"
#include "kovel/report/schema.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"

using nlohmann::json;
using namespace reading;

namespace {

// What every plain read needs: the report's text, for quoting a figure as
// it writes it, and its format, which decides the fields it must, may and
// may not hold.
struct Reader {
  // A view, so the text must outlive every read made with this reader.
  std::string_view text;
  int version;
};

// Fields read by their section itself: the machine's latency, kept beside
// the machine's facts, and the values of the work.
using Custom = std::function<void(const FieldDescriptor&, const json& value, const std::string& path)>;

// Declared ahead of its definition because records_of and read_member call it while it in turn
// calls read_member. The default for custom can be given here alone.
template <class R>
void read_fields(const json& obj, const std::string& path, std::span<const Field<R>> fields, R& out,
                 const Reader& reader, const Custom& custom = {});

// The records of each section, for the reads of a list or an object.
std::span<const Field<BuildFacts>> fields_of_record(BuildFacts*) { return fields::build::ALL; }
std::span<const Field<RunRecord>> fields_of_record(RunRecord*) { return fields::run::ALL; }
std::span<const Field<Summary>> fields_of_record(Summary*) { return fields::summary::ALL; }
std::span<const Field<Interval>> fields_of_record(Interval*) { return fields::interval::ALL; }
std::span<const Field<Warning>> fields_of_record(Warning*) { return fields::warning::ALL; }
std::span<const Field<Limit>> fields_of_record(Limit*) { return fields::limit::ALL; }


// Gives null from ten up, so a count must be below ten before its word is joined to a string.
const char* count_word(std::size_t n) {
  static constexpr const char* WORDS[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  return n < std::size(WORDS) ? WORDS[n] : nullptr;
}

// A text field's value, checked by its rule.
std::string text_of(const json& v, const std::string& name, const FieldDescriptor& f) {
  std::string value = v.get<std::string>();
  // A field without a rule takes any text. The message quotes an excerpt, not the whole value.
  if (f.rule && !f.rule->valid(value)) throw Bad{name, "\"" + excerpt(value) + "\" is not " + f.rule->what};
  return value;
}

// A number, checked against its range.
double number_of(const json& v, const std::string& name, const FieldDescriptor& f, const Reader& reader) {
  const double x = v.get<double>();
  // Both ends are allowed. Written as a negation so that a NaN, which fails both comparisons, is
  // refused too.
  if (!(x >= f.low && x <= f.high))
    throw Bad{name, as_written(reader.text, name, v) + " is out of range (" + shortest_text(f.low) + " to " +
                        shortest_text(f.high) + ")"};
  return x;
}

// Each record of a list, an object of its section.
template <class T, class Fields>
std::vector<T> records_of(const json& list, const std::string& name, const FieldDescriptor& f, const Fields& fields,
                          const Reader& reader) {
  // A positive items forbids an empty list. The message drops the last letter of the field's name
  // to make it singular, so a list called "runs" would give "holds no run"; the name must
  // therefore be a plural in s.
  if (f.items > 0 && list.empty()) throw Bad{name, "holds no " + std::string(f.name, std::strlen(f.name) - 1)};
  // Equal bounds mean an exact count: with items and most both 3, a list of 2 is refused here. A
  // most of 0 sets no upper limit.
  if (f.most > 0 && f.items == f.most && list.size() != f.most)
    throw Bad{name, "must hold " + std::to_string(f.most) + " " + f.name};
  // Comes before the reserve below, so that a list over the limit is refused before room is made
  // for its records.
  if (f.most > 0 && list.size() > f.most)
    throw Bad{name, "holds " + grouped(static_cast<std::int64_t>(list.size())) + " " + f.name + "; calibrate makes " +
                        grouped(static_cast<std::int64_t>(f.most)) + " at most"};
  std::vector<T> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); i++) {
    const std::string at = element_path(name, i);
    if (!list[i].is_object()) throw Bad{at, "must be an object"};
    // Value-initialised, so that a field its format does not hold keeps its default instead of an
    // indeterminate value.
    T record{};
    read_fields<T>(list[i], at, fields, record, reader);
    out.push_back(std::move(record));
  }
  return out;
}

// A field held as a member of its record, read by the member's type.
template <class R, class T>
void read_member(const json& obj, const std::string& path, const FieldDescriptor& f, T R::*member, R& out,
                 const Reader& reader) {
  const std::string name = member_path(path, f.name);
  T& to = out.*member;
  // Used by the whole-number branches; the decimal ones compare with f.low and f.high themselves.
  const auto lo = whole_bound(f.low), hi = whole_bound(f.high);
  // The branch is picked at compile time by the member's type, and the order matters: a string and
  // a vector of int also have front(), so they must be matched before the branch for lists of
  // records near the end.
  if constexpr (std::is_same_v<T, std::string>) {
    to = text_of(*field(obj, path, f.name, Kind::String), name, f);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    // The last argument lets the value be null, which comes back as a null pointer and empties the
    // member. A key that is absent never gets this far, as read_fields deals with it first.
    const json* v = field(obj, path, f.name, Kind::String, true);
    to = v ? std::optional(text_of(*v, name, f)) : std::nullopt;
  } else if constexpr (std::is_same_v<T, bool>) {
    to = field(obj, path, f.name, Kind::Boolean)->get<bool>();
  } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
    const json* v = field(obj, path, f.name, Kind::Boolean, true);
    to = v ? std::optional(v->get<bool>()) : std::nullopt;
  } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
    // The cast may narrow to 32 bits, so a 32-bit field needs bounds in its descriptor that fit
    // that type.
    to = static_cast<T>(whole_in(reader.text, obj, path, f.name, lo, hi));
  } else if constexpr (std::is_same_v<T, std::optional<int>> || std::is_same_v<T, std::optional<std::int64_t>> ||
                       std::is_same_v<T, std::optional<std::uint64_t>>) {
    // The first call settles the kind and whether the value is null; whole_in then reads the
    // number itself with its bounds.
    if (field(obj, path, f.name, Kind::Integer, true))
      to = static_cast<typename T::value_type>(whole_in(reader.text, obj, path, f.name, lo, hi));
    else
      to.reset();
  } else if constexpr (std::is_same_v<T, double>) {
    to = number_of(*field(obj, path, f.name, Kind::Number), name, f, reader);
  } else if constexpr (std::is_same_v<T, std::optional<double>>) {
    const json* v = field(obj, path, f.name, Kind::Number, true);
    to = v ? std::optional(number_of(*v, name, f, reader)) : std::nullopt;
  } else if constexpr (std::is_same_v<T, std::vector<int>> || std::is_same_v<T, std::optional<std::vector<int>>>) {
    // An ordered_from of 0 never asks for order. With 5, a list in a format 4 report may come in
    // any order, while one in format 5 is read as sorted.
    const bool sorted = f.ordered_from > 0 && reader.version >= f.ordered_from;
    // The descriptor decides whether null is allowed, since this branch serves both types: a null
    // leaves a plain vector empty and an optional one without a value.
    const json* v = field(obj, path, f.name, Kind::Array, f.nullable);
    if (v) to = cpu_list(*v, name, sorted);
    else to = T{};
  } else if constexpr (std::is_same_v<T, std::optional<std::array<double, 3>>>) {
    const json* v = field(obj, path, f.name, Kind::Array, true);
    if (!v) return to.reset();
    const std::string many = std::string("must hold ") + count_word(f.items) + " numbers";
    // Must come before the loop, which indexes the list up to f.items. The array has room for
    // three, so f.items may not be larger than that.
    if (v->size() != f.items) throw Bad{name, many};
    std::array<double, 3> numbers{};
    for (std::size_t i = 0; i < f.items; i++) {
      if (!(*v)[i].is_number()) throw Bad{name, many};
      // Only the lower bound is checked for these numbers; f.high plays no part.
      if (!((*v)[i].get<double>() >= f.low)) throw Bad{name, many + " of " + shortest_text(f.low) + " or more"};
      numbers[i] = (*v)[i].get<double>();
    }
    // Assigned once all the numbers have passed, so the member never holds a partly filled array.
    to = numbers;
  } else if constexpr (std::is_same_v<T, std::optional<std::vector<platform::CpuKind>>>) {
    const json* v = field(obj, path, f.name, Kind::Array, true);
    if (v) to = records_of<platform::CpuKind>(*v, name, f, fields::cpu_kind::ALL, reader);
    else to.reset();
  } else if constexpr (requires { to.front(); }) {
    // The null pointer just selects the overload of fields_of_record by its type and is never
    // dereferenced.
    to = records_of<typename T::value_type>(*field(obj, path, f.name, Kind::Array), name, f,
                                           fields_of_record(static_cast<typename T::value_type*>(nullptr)), reader);
  } else {
    read_fields<T>(*field(obj, path, f.name, Kind::Object), name, fields_of_record(static_cast<T*>(nullptr)), to,
                   reader);
  }
}

// A value every report holds alike: of its kind, and that value.
void read_constant(const json& obj, const std::string& path, const FieldDescriptor& f) {
  const std::string name = member_path(path, f.name);
  // Compares and stores nothing: the record has no member for such a field, because its value is
  // the same in every report.
  std::visit(
      [&](const auto& want) {
        using C = std::decay_t<decltype(want)>;
        if constexpr (std::is_same_v<C, const char*>) {
          if (field(obj, path, f.name, Kind::String)->get<std::string>() != want)
            throw Bad{name, std::string("is not ") + f.what + " " + want};
        } else if constexpr (std::is_same_v<C, std::uint64_t>) {
          if (field(obj, path, f.name, Kind::Integer)->get<std::uint64_t>() != want)
            throw Bad{name, std::string("is not ") + f.what + " " + std::to_string(want)};
        }
      },
      f.constant);
}

// The kind of JSON a field that its section reads itself must be.
Kind kind_of(Json type) {
  // Object leaves the switch for the final return, which also gives a result for a value outside
  // the enum.
  switch (type) {
    case Json::Text: return Kind::String;
    case Json::Whole: return Kind::Integer;
    case Json::Number: return Kind::Number;
    case Json::Truth: return Kind::Boolean;
    case Json::CpuList:
    case Json::Numbers:
    case Json::Array: return Kind::Array;
    case Json::Object: break;
  }
  return Kind::Object;
}

// A field the report holds where its format may, and must where its
// format brought it; a key that is no field of the section, or of a later
// format than the report's, is refused.
template <class R>
void read_fields(const json& obj, const std::string& path, std::span<const Field<R>> fields, R& out,
                 const Reader& reader, const Custom& custom) {
  // Goes over the section twice: first by its table, to read what is there and find what is
  // missing, then by the object's own keys, to find what does not belong.
  for (const Field<R>& field_of : fields) {
    const FieldDescriptor& f = field_of.descriptor;
    // For a field with first() 3 and since 5, format 2 skips it here, formats 3 and 4 read it if
    // present, and format 5 refuses a report without it.
    if (reader.version < f.first()) continue;
    if (!obj.contains(f.name)) {
      if (reader.version >= f.since) throw Bad{member_path(path, f.name), "missing"};
      continue;
    }
    std::visit(
        [&](const auto& slot) {
          using S = std::decay_t<decltype(slot)>;
          // A slot that points to a member is stored in the record; otherwise a constant is
          // compared, and what is left goes to the section's own callback.
          if constexpr (std::is_member_object_pointer_v<S>) {
            read_member(obj, path, f, slot, out, reader);
          } else if (!std::holds_alternative<std::monostate>(f.constant)) {
            read_constant(obj, path, f);
          } else {
            const json* v = field(obj, path, f.name, kind_of(f.type), f.nullable);
            // A null value is passed over, so the callback can rely on a value of the right kind.
            // Without a callback, the kind is all that is checked.
            if (v && custom) custom(f, *v, member_path(path, f.name));
          }
        },
        field_of.slot);
  }
  for (const auto& [key, value] : obj.items()) {
    const auto known = std::find_if(fields.begin(), fields.end(), [&](const Field<R>& f) { return key == f.descriptor.name; });
    if (known == fields.end()) throw Bad{member_path(path, key), "is not a field of a report"};
    // The loop above passes over a field newer than the report without looking for it, so its
    // presence has to be caught here.
    if (reader.version < known->descriptor.first())
      throw Bad{member_path(path, key), "is not a field of format " + std::to_string(reader.version) +
                                            " (it came with format " + std::to_string(known->descriptor.first()) + ")"};
  }
}

// The format and a version this kovel reads; returns the version.
// The format, a version this kovel reads, and (from format 5) the schema
// of that version; returns the version.
int check_format(const json& doc, std::string_view text) {
  // The three lookups are dereferenced unchecked, so the top section's table must keep fields of
  // these names.
  const FieldDescriptor& schema = *field_named(fields::top::SECTION, "$schema");
  const char* format_key = field_named(fields::top::SECTION, "format")->name;
  const char* version_key = field_named(fields::top::SECTION, "version")->name;
  if (!doc.is_object()) throw Bad{DOCUMENT_PATH, "must be a JSON object"};
  const std::string format = field(doc, "", format_key, Kind::String)->get<std::string>();
  if (format != REPORT_FORMAT) throw Bad{format_key, "\"" + excerpt(format) + "\" is not \"" + REPORT_FORMAT + "\""};
  // Kept in 64 bits until it has been compared with REPORT_VERSION, so that a huge version is
  // refused rather than cut down to a small one; the casts to int below then lose nothing.
  const std::int64_t version = whole_in(text, doc, "", version_key, 1, INT64_MAX);
  if (version > REPORT_VERSION)
    throw Bad{version_key, "format version " + std::to_string(version) + " is newer than this kovel reads (" +
                               std::to_string(REPORT_VERSION) + "); use a newer kovel"};
  if (version >= schema.since) {
    const std::string named = field(doc, "", schema.name, Kind::String)->get<std::string>();
    if (named != schema_id(static_cast<int>(version)))
      throw Bad{schema.name, "\"" + excerpt(named) + "\" is not the schema of format " + std::to_string(version) +
                                 ", " + schema_id(static_cast<int>(version))};
  }
  return static_cast<int>(version);
}

// Throws Bad on the first thing wrong, so a Report is returned only when every step has passed.
Report read_report(const json& doc, std::string_view text) {
  Report r;
  r.version = check_format(doc, text);
  const Reader reader{text, r.version};
  read_fields<Report>(doc, "", fields::top::ALL, r, reader,
              [&](const FieldDescriptor& f, const json& value, const std::string& path) {
                // Sections are told apart by address, so a descriptor must point to the very
                // SECTION object named here.
                if (f.section == &fields::machine::SECTION)
                  read_fields<MachineFacts>(value, path, fields::machine::ALL, r.machine, reader,
                              [&](const FieldDescriptor&, const json& latency, const std::string& at) {
                                // The descriptor is ignored: any field the machine section leaves
                                // to its callback is read as the latency, so a second one there
                                // would need to be told apart. Without one, memory_latency stays
                                // as it was.
                                MemoryLatency l{};
                                read_fields<MemoryLatency>(latency, at, fields::latency::ALL, l, reader);
                                r.memory_latency = l;
                              });
                if (f.section == &fields::work::SECTION) {
                  // Read for its checks alone: a wrong, missing or unknown value throws, and the
                  // record itself is dropped at the end of the block.
                  fields::work::Work work;
                  read_fields<fields::work::Work>(value, path, fields::work::ALL, work, reader);
                }
              });
  // Must run before the summary is changed below, while r still holds the interval, precision and
  // limits as the report states them.
  check_consistency(doc, text, r);
  // The figures the runs give by today's rules: the interval and the
  // precision, which older formats do not state (or state for runs that vary
  // independently), and the limits of the median and of the interval's ends,
  // so that every report is weighed by one rule, whatever its format.
  const Summary given = summarize(r.runs);
  r.summary.interval = given.interval;
  r.summary.precision = given.precision;
  // Follows the two assignments because it needs the new interval. The median is not replaced, so
  // the limits combine the one already in r with an interval computed from its runs.
  r.limits = limits_for(r.summary.median, r.summary.interval);
  return r;
}

}  // namespace

// Holds either a report and an empty error, or no report and the reason. Text that does not parse
// gives the parser's own error, without a field in front.
CheckedReport check_report(std::string_view text) {
  JsonDocument document = read_json(text);
  if (!document.value) return {std::nullopt, document.error};
  // Only Bad becomes an answer; any other exception, such as one for lack of memory, passes to the
  // caller.
  try {
    return {read_report(*document.value, text), ""};
  } catch (const Bad& bad) {
    return {std::nullopt, bad.field + ": " + bad.reason};
  }
}

// Reads one run outside a whole report, by the rules of the newest format, so a run that lacks a
// field required there is refused. No consistency check is made. The path is put before each
// field's name in messages, and text should be what object was parsed from, as figures are quoted
// from it.
CheckedRun read_calibration_run(const nlohmann::json& object, const std::string& path, std::string_view text) {
  try {
    if (!object.is_object()) throw Bad{path, "must be an object"};
    RunRecord run{};
    read_fields<RunRecord>(object, path, fields::run::ALL, run, Reader{text, REPORT_VERSION});
    return {run, ""};
  } catch (const Bad& bad) {
    return {std::nullopt, bad.field + ": " + bad.reason};
  }
}
