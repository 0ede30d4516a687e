/*
 * Writes a SolverRun as JSON and reads one back, both led by one table of field entries for each
 * record type. Writing starts at solver_run_json and goes down through record_json and value_json,
 * which call each other for nested records; read_record and read_value mirror them on the way in.
 * The version decides in both directions which fields exist, so it is read before anything else. A
 * fault in the input is thrown as Bad from wherever it is found, and read_solver_run turns it into
 * text. check_figures runs last, as its rules compare fields with one another and need the whole
 * record. The end of the code compares the facts of two machines.
 */
#include "kovel/report/solver_run.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "driver/benchmark_definition.h"
#include "kovel/report/json_reader.h"
#include "kovel/report/reading.h"
#include "kovel/report/solver_run_schema.h"
#include "kovel/text/escape.h"
#include "kovel/text/join.h"
#include "kovel/text/numbers.h"

using nlohmann::json;
using reading::Bad;
using reading::Kind;

std::string nurse_counts_text() {
  std::vector<std::string> counts;
  for (const int n : NURSE_COUNTS) counts.push_back(std::to_string(n));
  return join(counts, ", ");
}

namespace {

// Each record's fields, by its type.
constexpr std::span<const RecordEntry<NamedFile>> entries_of(const NamedFile*) { return record_fields::file::ALL; }
// The pointer only picks the overload and is never read, so a template can pass the address of
// whatever record it holds. A new record type needs an overload here and one of section_of, as
// read_record calls both.
constexpr std::span<const RecordEntry<SolverLimit>> entries_of(const SolverLimit*) { return record_fields::limit::ALL; }
constexpr std::span<const RecordEntry<MachineFacts>> entries_of(const MachineFacts*) {
  return record_fields::machine::ALL;
}
constexpr std::span<const RecordEntry<SolverUse>> entries_of(const SolverUse*) { return record_fields::used::ALL; }
constexpr std::span<const RecordEntry<SolverEnd>> entries_of(const SolverEnd*) { return record_fields::end::ALL; }
constexpr std::span<const RecordEntry<SolverOutput>> entries_of(const SolverOutput*) {
  return record_fields::output::ALL;
}
constexpr std::span<const RecordEntry<LoadSample>> entries_of(const LoadSample*) { return record_fields::load::ALL; }
constexpr std::span<const RecordEntry<SolverRun>> entries_of(const SolverRun*) { return record_fields::top::ALL; }
// Only reading asks for the section, for its open_until; record_json does without it.
constexpr const RecordSection* section_of(const NamedFile*) { return &record_fields::file::SECTION; }
constexpr const RecordSection* section_of(const SolverLimit*) { return &record_fields::limit::SECTION; }
constexpr const RecordSection* section_of(const MachineFacts*) { return &record_fields::machine::SECTION; }
constexpr const RecordSection* section_of(const SolverUse*) { return &record_fields::used::SECTION; }
constexpr const RecordSection* section_of(const SolverEnd*) { return &record_fields::end::SECTION; }
constexpr const RecordSection* section_of(const SolverOutput*) { return &record_fields::output::SECTION; }
constexpr const RecordSection* section_of(const LoadSample*) { return &record_fields::load::SECTION; }
constexpr const RecordSection* section_of(const SolverRun*) { return &record_fields::top::SECTION; }

// An enum is written through word_of and read through word_in. words_of falls back to the stop
// causes' words for an enum it does not list, so a new enum needs its own branch there.
template <class T>
constexpr bool is_word = std::is_enum_v<T>;
// True for a vector of any element, so the branches for lists of strings and of LineAt must come
// before the one that tests this.
template <class T>
constexpr bool is_list = false;
template <class T>
constexpr bool is_list<std::vector<T>> = true;
template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

// Seconds kept to the microsecond: what the system counts in.
double micro(double seconds) { return std::round(seconds * 1e6) / 1e6; }

// value_json and record_json call each other, so one has to be declared ahead.
template <class R>
Document record_json(const R& record, int version);

// A value as its field holds it.
template <class T>
Document value_json(const T& value, const RecordField& f, int version) {
  if constexpr (is_optional<T>) {
    // An empty optional is written as null and not left out, because read_record refuses a field
    // that is missing.
    return value ? value_json(*value, f, version) : Document(nullptr);
  } else if constexpr (is_word<T>) {
    return word_of(value);
  } else if constexpr (std::is_same_v<T, double>) {
    // Only a field marked micro is rounded: there 1.23456789 becomes 1.234568, while elsewhere the
    // double is kept in full.
    return f.micro ? micro(value) : value;
  } else if constexpr (std::is_same_v<T, std::vector<LineAt>>) {
    Document out = Document::array();
    // A line becomes a pair with the CPU time first, the order read_value takes it back in. Both
    // are rounded whatever f.micro says.
    for (const LineAt& l : value) out.push_back(Document::array({micro(l.cpu), micro(l.wall)}));
    return out;
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return value;
  } else if constexpr (is_list<T>) {
    Document out = Document::array();
    // Items of any other list are taken to be records, so their type needs a table of entries.
    for (const auto& item : value) out.push_back(record_json(item, version));
    return out;
  } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
    return record_json(value, version);
  } else {
    return Document(value);
  }
}

// A record as the object of its section: each field its version has, in
// order.
template <class R>
Document record_json(const R& record, int version) {
  Document out = Document::object();
  for (const RecordEntry<R>& entry : entries_of(&record)) {
    // A record of an older version is written without the fields that came later; once a section
    // is past its open_until, reading refuses such fields.
    if (version < entry.field.since) continue;
    out[entry.field.name] = std::visit(
        [&](const auto& slot) -> Document {
          // An entry whose slot is monostate has no member behind it: its fixed text is written,
          // and read_record demands the same text.
          if constexpr (std::is_same_v<std::decay_t<decltype(slot)>, std::monostate>) return entry.field.constant;
          else return value_json(record.*slot, entry.field, version);
        },
        entry.slot);
  }
  return out;
}

// What every read needs: the record's text, for quoting a figure as it
// writes it, and its version, which decides the fields it must and may
// hold.
struct Reader {
  // A view of the caller's text, which has to outlive the read.
  std::string_view text;
  int version;
};

template <class R>
void read_record(const json& obj, const std::string& path, R& out, const Reader& reader);

// A number within its field's range.
double number_in(const json& v, const std::string& name, const RecordField& f, const Reader& reader) {
  if (!v.is_number()) throw Bad{name, "must be a number"};
  const double x = v.get<double>();
  // Both tests are negated so that a NaN, which compares false with everything, would be refused
  // too. The high end is always allowed, the low end only where above_low is not set: with a low
  // of 0, above_low refuses 0 itself.
  if (!(f.above_low ? x > f.low : x >= f.low) || !(x <= f.high))
    throw Bad{name, reading::as_written(reader.text, name, v) + " is out of range (" +
                        (f.above_low ? "above " : "") + reading::shortest_text(f.low) + " to " +
                        reading::shortest_text(f.high) + ")"};
  return x;
}

// One of the words of a field.
template <class E>
E word_in(const json& v, const std::string& name, const RecordField& f) {
  const std::string word = v.get<std::string>();
  // The word's index is taken as the enum's value, so the field's words must stand in the enum's
  // order. With LIMIT_SOURCE_WORDS, "receipt" is found at index 1 and gives LimitSource::Receipt.
  for (std::size_t i = 0; i < f.words.size(); i++)
    if (word == f.words[i]) return static_cast<E>(i);
  std::vector<std::string> words;
  for (const char* w : f.words) words.push_back(std::string("\"") + w + "\"");
  throw Bad{name, "\"" + excerpt(word) + "\" is not a word kovel writes here (" + join(words, ", ") + ")"};
}

std::string text_in(const json& v, const std::string& name, const RecordField& f, const Reader& reader) {
  std::string text = v.get<std::string>();
  // A rule can be younger than its field: records from before rule_since keep texts the rule would
  // now refuse.
  if (f.rule && reader.version >= f.rule_since && !f.rule->valid(text))
    throw Bad{name, "\"" + excerpt(text) + "\" is not " + f.rule->what};
  return text;
}

// A field's value, read by its member's type; `v` is there, and null only
// where the field may be.
template <class T>
void read_value(const json& obj, const std::string& path, const RecordField& f, T& to, const Reader& reader) {
  const std::string name = member_path(path, f.name);
  if constexpr (is_optional<T>) {
    // A null gets this far only where the field is nullable, since read_record has already refused
    // the others. It has also found the field, so at() does not throw.
    if (obj.at(f.name).is_null()) return to.reset();
    typename T::value_type value{};
    // The same field is read again as the type inside the optional, into a value set aside, so the
    // member changes only once the read has succeeded.
    read_value(obj, path, f, value, reader);
    to = std::move(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    to = text_in(*reading::field(obj, path, f.name, Kind::String), name, f, reader);
  } else if constexpr (std::is_same_v<T, bool>) {
    to = reading::field(obj, path, f.name, Kind::Boolean)->get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    // The cast checks nothing itself, so the field's low and high have to lie within what T can
    // hold.
    to = static_cast<T>(reading::whole_in(reader.text, obj, path, f.name, reading::whole_bound(f.low),
                                          reading::whole_bound(f.high)));
  } else if constexpr (std::is_same_v<T, double>) {
    to = number_in(obj.at(f.name), name, f, reader);
  } else if constexpr (is_word<T>) {
    to = word_in<T>(*reading::field(obj, path, f.name, Kind::String), name, f);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    const json& list = *reading::field(obj, path, f.name, Kind::Array);
    // f.fewest is looked at for lists of strings alone; the lists of lines and of records may be
    // empty here.
    if (list.size() < f.fewest) throw Bad{name, "must hold at least " + std::to_string(f.fewest)};
    for (std::size_t i = 0; i < list.size(); i++) {
      if (!list[i].is_string()) throw Bad{element_path(name, i), "must be a string"};
      // Items are appended, here and in the lists below, so the member has to start empty, as it
      // does in the fresh SolverRun that read_solver_run makes.
      to.push_back(list[i].get<std::string>());
    }
  } else if constexpr (std::is_same_v<T, std::vector<LineAt>>) {
    const json& list = *reading::field(obj, path, f.name, Kind::Array);
    for (std::size_t i = 0; i < list.size(); i++) {
      const std::string at = element_path(name, i);
      if (!list[i].is_array() || list[i].size() != 2) throw Bad{at, "must be [CPU seconds, wall seconds]"};
      // Both figures are held to the field's one range, and a bad one is named by its own index: 0
      // for CPU, 1 for wall.
      to.push_back({number_in(list[i][0], element_path(at, 0), f, reader),
                    number_in(list[i][1], element_path(at, 1), f, reader)});
    }
  } else if constexpr (is_list<T>) {
    const json& list = *reading::field(obj, path, f.name, Kind::Array);
    for (std::size_t i = 0; i < list.size(); i++) {
      const std::string at = element_path(name, i);
      if (!list[i].is_object()) throw Bad{at, "must be an object"};
      read_record(list[i], at, to.emplace_back(), reader);
    }
  } else {
    read_record(*reading::field(obj, path, f.name, Kind::Object), name, to, reader);
  }
}

// The fields of a section its version has, each there (null only where
// it may be), and no other.
template <class R>
void read_record(const json& obj, const std::string& path, R& out, const Reader& reader) {
  const auto entries = entries_of(&out);
  for (const RecordEntry<R>& entry : entries) {
    const RecordField& f = entry.field;
    if (reader.version < f.since) continue;
    const std::string name = member_path(path, f.name);
    const auto it = obj.find(f.name);
    // Absence and null are settled here, before read_value, which relies on both.
    if (it == obj.end()) throw Bad{name, "missing"};
    if (it->is_null() && !f.nullable) throw Bad{name, "must not be null"};
    std::visit(
        [&](const auto& slot) {
          if constexpr (std::is_same_v<std::decay_t<decltype(slot)>, std::monostate>) {
            if (!it->is_string() || it->get<std::string>() != f.constant)
              throw Bad{name, std::string("is not \"") + f.constant + "\""};
          } else {
            read_value(obj, path, f, out.*slot, reader);
          }
        },
        entry.slot);
  }
  const RecordSection& section = *section_of(&out);
  // Up to open_until a section may hold fields the table does not know. With an open_until of 1, a
  // version 1 record passes with an extra field and a version 2 record goes on to the loop below.
  if (reader.version <= section.open_until) return;
  for (const auto& [key, value] : obj.items()) {
    // The whole table is searched, later fields included, so that a field too new for the record
    // gets a message of its own and is not called unknown.
    const auto known = std::find_if(entries.begin(), entries.end(),
                                    [&](const RecordEntry<R>& e) { return key == e.field.name; });
    if (known == entries.end()) throw Bad{member_path(path, key), "is not a field of a run record"};
    if (reader.version < known->field.since)
      throw Bad{member_path(path, key), "is not a field of version " + std::to_string(reader.version) +
                                            " (it came with version " + std::to_string(known->field.since) + ")"};
  }
}

// Seconds as a message quotes them.
std::string seconds_text(double s) { return reading::shortest_text(s) + " s"; }

// How far one reading may run ahead of another of the same run: the
// watcher reads a line's CPU time at most a millisecond before the final
// count, and its clocks step by a few milliseconds.
constexpr double READINGS_APART = 0.05;

// A stream's lines, each within the run and after the one before it.
void check_lines(const std::vector<LineAt>& lines, const char* field, const SolverRun& r) {
  for (std::size_t i = 0; i < lines.size(); i++) {
    const LineAt& l = lines[i];
    const std::string at = element_path(field, i);
    // With 10 s of wall time used, a line at 10.04 s passes and one at 10.06 s does not.
    if (l.cpu > r.used.cpu() + READINGS_APART || l.wall > r.used.wall + READINGS_APART)
      throw Bad{at,
                "a line at " + seconds_text(l.cpu) + " of CPU, " + seconds_text(l.wall) + " wall, after the run's end"};
    // Neither clock may go back, and no allowance is made here; equal times pass, as lines can
    // arrive together.
    if (i > 0 && (l.cpu < lines[i - 1].cpu || l.wall < lines[i - 1].wall))
      throw Bad{at, "a line earlier than the line before it"};
  }
}

// The streams of the timed lines, as many of each as each stream timed
// (a version 1 record times standard output alone).
void check_line_streams(const SolverRun& r) {
  if (r.version < 2) return;
  // Every letter but 'o' counts as standard error: "ooe" needs two entries in lines and one in
  // error_lines.
  const auto outs = static_cast<std::size_t>(std::count(r.line_streams.begin(), r.line_streams.end(), 'o'));
  if (outs != r.lines.size() || r.line_streams.size() - outs != r.error_lines.size())
    throw Bad{"line_streams", "names " + std::to_string(outs) + " line(s) of standard output and " +
                                  std::to_string(r.line_streams.size() - outs) + " of standard error, not the " +
                                  std::to_string(r.lines.size()) + " and " + std::to_string(r.error_lines.size()) +
                                  " timed"};
}

// What no run can be, each named by the field at fault: more CPU time than
// its wall time gives on all the machine's CPUs, a stop after its end, an
// end before its start or a wall time longer than the two, lines after its
// end or out of their order, a sample after its end, the words of a limit
// without their facts, an ending without its figure.
void check_figures(const SolverRun& r) {
  const double cpu = r.used.cpu();
  // The allowance is added to the wall time before it is multiplied: 10 s on 4 CPUs allows 10.05 *
  // 4 = 40.2 s. The sum of user and system time is tested, though the message names the user time.
  // Without a CPU count the check is skipped.
  if (r.machine.logical_cpus && cpu > (r.used.wall + READINGS_APART) * *r.machine.logical_cpus)
    throw Bad{"used.user_s", seconds_text(cpu) + " of CPU in " + seconds_text(r.used.wall) + " of wall is more than " +
                                 std::to_string(*r.machine.logical_cpus) + " CPUs can give"};
  if (r.used.cpu_at_stop && *r.used.cpu_at_stop > cpu + READINGS_APART)
    throw Bad{"used.cpu_at_stop_s", seconds_text(*r.used.cpu_at_stop) + " is more than the run's CPU time in all"};
  if (r.used.wall_at_stop && *r.used.wall_at_stop > r.used.wall + READINGS_APART)
    throw Bad{"used.wall_at_stop_s", seconds_text(*r.used.wall_at_stop) + " is more than the run's wall time"};
  // Only the CPU figure is demanded with a stop, as the wall time at the stop came with version 2.
  if (r.end.stopped_by && !r.used.cpu_at_stop) throw Bad{"used.cpu_at_stop_s", "missing where a stop is recorded"};
  const std::optional<std::int64_t> started = iso_seconds(r.started), ended = iso_seconds(r.ended);
  if (started && ended && *ended < *started) throw Bad{"ended", r.ended + " is before the start, " + r.started};
  // The two times are compared in whole seconds, so their difference can fall almost a second
  // short of the real one. A start and end 10 s apart allow up to 12 s of wall time.
  if (started && ended && r.used.wall > double(*ended - *started) + 2)
    throw Bad{"used.wall_s", seconds_text(r.used.wall) + " is longer than from " + r.started + " to " + r.ended};
  check_lines(r.lines, "lines", r);
  check_lines(r.error_lines, "error_lines", r);
  check_line_streams(r);
  for (std::size_t i = 0; i < r.load.size(); i++)
    if (r.load[i].wall > r.used.wall + READINGS_APART)
      throw Bad{member_path(element_path("load", i), "wall_s"), "a sample after the run's end"};
  const SolverLimit& l = r.limit;
  // A limit taken from a report or receipt needs both the number of nurses and the report's
  // digest; where both are missing, the nurses are named first.
  if (l.source != LimitSource::Seconds && (!l.nurses || !l.report_sha256))
    throw Bad{l.nurses ? "limit.report_sha256" : "limit.nurses",
              std::string("missing where the limit is the ") +
                  (l.source == LimitSource::Report ? "report's" : "receipt's")};
  if (l.cpu_low && l.cpu_high && *l.cpu_low > *l.cpu_high) throw Bad{"limit.cpu_low_s", "is above limit.cpu_high_s"};
  const SolverEnd& e = r.end;
  // An ending of Unknown asks for no figure.
  if (e.how == Ending::Exited && !e.status) throw Bad{"end.status", "missing where the solver exited"};
  if (e.how == Ending::Signalled && !e.signal) throw Bad{"end.signal", "missing where a signal ended the solver"};
  if (e.how == Ending::ExitCode && !e.exit_code) throw Bad{"end.exit_code", "missing where the solver ended with one"};
}

}  // namespace

// The run's own version picks the fields, so a run that carries version 1 is written without those
// of version 2.
Document solver_run_json(const SolverRun& run) { return record_json(run, run.version); }

// Looks at the format name alone, so true does not mean that read_solver_run will accept the text.
// Text that does not parse, or is not an object, gives false.
bool is_solver_run(std::string_view text) {
  const JsonDocument document = read_json(text);
  if (!document.value || !document.value->is_object()) return false;
  const auto format = document.value->find("format");
  return format != document.value->end() && *format == SOLVER_RUN_FORMAT;
}

std::variant<SolverRun, std::string> read_solver_run(std::string_view text) {
  const JsonDocument document = read_json(text);
  if (!document.value) return document.error;
  const json& j = *document.value;
  // find has to come before j["format"]: on a const object, operator[] must not be given a key
  // that is absent.
  if (!j.is_object() || j.find("format") == j.end() || j["format"] != SOLVER_RUN_FORMAT)
    return std::string("not a run record of kovel run (its \"format\" is not \"") + SOLVER_RUN_FORMAT + "\")";
  try {
    // The upper bound is left wide open so that a version too high gets the message about a newer
    // kovel and not one about a range.
    const std::int64_t version = reading::whole_in(text, j, "", "version", 1, INT64_MAX);
    if (version > SOLVER_RUN_VERSION)
      throw Bad{"version", "record version " + std::to_string(version) + " is newer than this kovel reads (" +
                               std::to_string(SOLVER_RUN_VERSION) + "); use a newer kovel"};
    SolverRun run;
    // The version is between 1 and SOLVER_RUN_VERSION by now, so the cast to int loses nothing.
    read_record(j, "", run, Reader{text, static_cast<int>(version)});
    check_figures(run);
    return run;
  } catch (const Bad& bad) {
    // Only Bad becomes a text, and the partly filled run is dropped with it; any other exception
    // goes on to the caller.
    return bad.field + ": " + bad.reason;
  }
}

// A fact that either side lacks is passed over, so an empty result means that no fact known to
// both differs, not that all were compared.
std::vector<std::string> machine_mismatches(const MachineFacts& report, const MachineFacts& here) {
  std::vector<std::string> out;
  if (report.cpu_model && here.cpu_model && *report.cpu_model != *here.cpu_model)
    out.push_back("the CPU is " + *here.cpu_model + ", the report's " + *report.cpu_model);
  if (report.logical_cpus && here.logical_cpus && *report.logical_cpus != *here.logical_cpus)
    out.push_back(std::to_string(*here.logical_cpus) + " logical CPUs, the report's " +
                  std::to_string(*report.logical_cpus));
  if (report.memory_bytes && here.memory_bytes) {
    const double a = double(*report.memory_bytes), b = double(*here.memory_bytes);
    // The 2 % is taken of the larger amount, so swapping the machines gives the same answer.
    // Against 16384 MiB the margin is about 328 MiB: 16100 MiB passes and 16000 MiB is reported.
    if (std::abs(a - b) > 0.02 * std::max(a, b))
      out.push_back(std::to_string(std::llround(b / (1 << 20))) + " MiB of memory, the report's " +
                    std::to_string(std::llround(a / (1 << 20))) + " MiB");
  }
  if (report.emulated && here.emulated && *report.emulated != *here.emulated)
    out.push_back(*here.emulated ? "it runs emulated, the report's did not" : "it runs natively, the report's ran emulated");
  return out;
}
