/*
 * Makes a calibration report from a set of timed runs, writes it as JSON, and reads such JSON back
 * strictly. The summary, warnings and limits are derived from the runs when a report is made. On
 * reading, the parser's events build a document while tracking the path of each value, then the
 * fields are checked one after another, and the summary and limits are worked out again and must
 * agree with those in the file. The first problem ends the reading and comes back as a message
 * naming the field or byte.
 */
#include "kovel/report.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "driver/benchmark.h"
#include "kovel/text.h"
#include "search/score.h"

using nlohmann::json;

namespace {

// An absent reading becomes null and its key is still written. The reader depends on that: it
// takes null for such a field but refuses a missing key.
template <typename T>
Document nullable(const std::optional<T>& v) {
  return v ? Document(*v) : Document(nullptr);
}

}  // namespace

// The order of the steps matters: the warnings and the limits are worked out from the summary, and
// the summary from the runs. The arguments have been moved from by then, so the later lines must
// read the members of r.
Report makereport(std::string label, std::string started, MachineFacts machine, BuildFacts build,
                  std::vector<RunConditions> runs) {
  Report r;
  r.label = std::move(label);
  r.started = std::move(started);
  r.machine = std::move(machine);
  r.build = std::move(build);
  r.runs = std::move(runs);
  r.summary = summarize(r.runs);
  r.warnings = verdict(r.runs, r.summary, r.machine, r.build);
  r.limits = limitsfor(r.summary.median);
  return r;
}

// The order of the limits is kept, and it counts: the reader compares them with the expected ones
// place by place.
Document limitsjson(const std::vector<Limit>& limits) {
  Document out = Document::array();
  for (const Limit& l : limits) out.push_back({{"nurses", l.nurses}, {"seconds", l.seconds}});
  return out;
}

// Each key written here is looked up by readreport under the same name, so a key renamed or
// dropped on one side makes new reports unreadable. The "work" values are constants of the
// benchmark, which the reader compares with its own.
Document reportjson(const Report& r) {
  const MachineFacts& m = r.machine;
  Document runs = Document::array();
  for (const RunConditions& c : r.runs)
    runs.push_back({{"msecs", c.msecs},
                    {"wall_ms", c.wallms},
                    {"involuntary_switches", nullable(c.switches)},
                    {"steal_ms", nullable(c.stealms)}});
  // Made an array at the start so that a report without warnings holds []; a Document left at its
  // default would be written as null, which the reader refuses.
  Document warnings = Document::array();
  for (const Warning& w : r.warnings) warnings.push_back({{"code", w.code}, {"message", w.message}});
  return {
      {"format", REPORT_FORMAT},
      {"version", REPORT_VERSION},
      {"label", r.label},
      {"started", r.started},
      {"machine",
       {{"cpu_model", nullable(m.cpumodel)},
        {"logical_cpus", nullable(m.logicalcpus)},
        {"memory_bytes", nullable(m.memorybytes)},
        {"os", nullable(m.os)},
        {"kernel", nullable(m.kernel)},
        {"transparent_hugepages", nullable(m.hugepages)},
        {"cpu_governor", nullable(m.governor)},
        {"cpu_boost", nullable(m.boost)},
        {"hypervisor", nullable(m.hypervisor)},
        {"load_average", m.loadaverage ? Document(*m.loadaverage) : Document(nullptr)}}},
      {"build",
       {{"kovel_version", r.build.version},
        {"compiler", r.build.compiler},
        {"build_type", r.build.buildtype},
        {"flags", r.build.flags},
        {"optimised", r.build.optimised},
        {"sanitizers", r.build.sanitizers}}},
      {"work",
       {{"position", FIXED_OPENING},
        {"result", "draw"},
        {"calls", BENCHMARK_AB_CALLS},
        {"stores", BENCHMARK_STORES}}},
      {"runs", runs},
      {"summary",
       {{"min", r.summary.min},
        {"median", r.summary.median},
        {"max", r.summary.max},
        {"spread", r.summary.spread},
        {"calls_per_second", r.summary.callspersecond}}},
      {"warnings", warnings},
      {"limits", limitsjson(r.limits)},
  };
}

// Writes the document on one line and leaves characters beyond ASCII as UTF-8. Bytes that are not
// valid UTF-8 become the replacement character; with the library's default handler they would
// throw.
std::string dumpjson(const Document& document) {
  return document.dump(-1, ' ', false, Document::error_handler_t::replace);
}

std::string isotime(std::int64_t secondssinceepoch) {
  using namespace std::chrono;
  const sys_seconds t{seconds{secondssinceepoch}};
  // Floors to the day, where a plain conversion would round towards zero, so times before 1970
  // fall on the right day: -1 gives 1969-12-31T23:59:59Z. For 86,461 the day is 1970-01-02 and the
  // 61 seconds left give 00:01:01.
  const sys_days day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{t - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buf;
}

namespace {

// Nesting that no report comes near; deeper documents are refused before
// they cost memory.
constexpr std::size_t DEPTH_LIMIT = 16;

// Builds the document from the parser's events, and refuses what a report
// never holds: a key twice in one object, nesting deeper than DEPTH_LIMIT, a
// number beyond a double. It knows the path of every value, so that its
// messages name the field. Given a path to look for, it builds nothing and
// keeps the text of the number at that path as the file has it.
class Builder : public nlohmann::json_sax<json> {
 public:
  Builder() = default;
  explicit Builder(std::string wanted) : lookup_(true), wanted_(std::move(wanted)) {}

  // Filled only when building; with a wanted path it stays null.
  json root;
  bool failed = false;
  std::string error;                 // when failed
  std::optional<std::string> found;  // the number at the wanted path

  bool null() override { return value(json(nullptr), nullptr); }
  bool boolean(bool v) override { return value(json(v), nullptr); }
  bool number_integer(number_integer_t v) override {
    // The parser hands over an integer without its text, so the text is made again from the value;
    // only a lookup uses it.
    const std::string text = std::to_string(v);
    return value(json(v), &text);
  }
  bool number_unsigned(number_unsigned_t v) override {
    const std::string text = std::to_string(v);
    return value(json(v), &text);
  }
  // Here the parser does give the text as it was written, so a message can quote 1.50 as 1.50.
  bool number_float(number_float_t v, const string_t& text) override {
    return value(json(v), &text);
  }
  bool string(string_t& v) override { return value(json(std::move(v)), nullptr); }
  bool binary(binary_t&) override { return fail("not JSON: binary data"); }

  // The size that comes with the event is ignored, as JSON text does not tell the number of
  // members in advance.
  bool start_object(std::size_t) override { return open(json::object(), true); }
  bool start_array(std::size_t) override { return open(json::array(), false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    Frame& f = frames_.back();
    // The key is stored before the test below, so that path() names the repeated key itself.
    f.key = std::move(k);
    // Without this test the second value would quietly take the place of the first. In a lookup
    // there is no container and no test, but the text has been through a building pass by then.
    if (f.container && f.container->contains(f.key))
      return fail(path() + ": the key appears twice in one object");
    return true;
  }

  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) override {
    if (e.id == 406)  // a number beyond a double
      return fail(path() + ": " + excerpt(token) + " is beyond the range of a number");
    std::string what = e.what();
    // Looked for in the full message, before the cuts below: the parser can put these words after
    // its echo of the input, and the second cut would remove them.
    if (what.find("; expected end of input") != std::string::npos)
      return fail("not JSON at byte " + std::to_string(position) + ": more after the end of the document");
    // The parser's own words, without its prefix and its echo of the input.
    if (const std::size_t colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
    if (const std::size_t echo = what.find("; last read:"); echo != std::string::npos) what.erase(echo);
    return fail("not JSON at byte " + std::to_string(position) + ": " + printable(what));
  }

 private:
  // One open object or array; the frames run from the outermost to the innermost. A container
  // pointer into a parent array stays valid because nothing is added to the parent until the child
  // is closed.
  struct Frame {
    json* container;        // nullptr when only looking up
    bool isobject;
    std::string key;        // of an object: the member being read
    std::size_t index = 0;  // of an array: the element being read
  };

  // Returning false makes the parser stop. Only the first message is kept, so a later failure
  // cannot hide the cause.
  bool fail(std::string message) {
    if (!failed) error = std::move(message);
    failed = true;
    return false;
  }

  // The path of the value being read, as the report's messages write it,
  // for example machine.load_average[1].
  std::string path() const {
    // With no frame open, the value is the document itself and has no key or index to name it by.
    if (frames_.empty()) return "(document)";
    std::string p;
    for (const Frame& f : frames_) {
      if (f.isobject) {
        // The dot goes only between parts, and an index follows without one. An object at key
        // "runs", an array at index 0 and an object at key "msecs" give runs[0].msecs.
        if (!p.empty()) p += '.';
        p += excerpt(f.key);
      } else {
        p += '[';
        p += std::to_string(f.index);
        p += ']';
      }
    }
    return p;
  }

  // Puts a value where the parser is and returns where it went.
  json* place(json v) {
    if (frames_.empty()) {
      root = std::move(v);
      return &root;
    }
    Frame& f = frames_.back();
    // The assignment would overwrite an existing member, but key() has already refused a repeated
    // one.
    if (f.isobject) return &((*f.container)[f.key] = std::move(v));
    f.container->push_back(std::move(v));
    // The address holds only until the next element is pushed, which may move the array's
    // elements; open() uses it just while the new container is being filled.
    return &f.container->back();
  }

  // A value of the container being read is complete.
  void done() {
    // Only arrays count along; in an object the next key event names the next value. The index
    // moves after a value is complete, so a message about an element gives that element's own
    // index.
    if (!frames_.empty() && !frames_.back().isobject) frames_.back().index++;
  }

  bool value(json v, const std::string* text) {
    if (lookup_) {
      // The path is built only for numbers and only until one is found, so a lookup spends little
      // on the other values.
      if (text && !found && path() == wanted_) found = *text;
    } else {
      place(std::move(v));
    }
    done();
    return true;
  }

  bool open(json empty, bool isobject) {
    // Tested before the new frame is added: 16 containers may be open at once and a 17th is
    // refused, with the path where it would have stood.
    if (frames_.size() >= DEPTH_LIMIT)
      return fail(path() + ": nested deeper than any report (" + std::to_string(DEPTH_LIMIT) +
                  " levels)");
    // The empty container is placed before its frame is pushed, because place() puts a value into
    // the innermost frame, which must still be the parent.
    json* at = lookup_ ? nullptr : place(std::move(empty));
    frames_.push_back({at, isobject, {}, 0});
    return true;
  }

  bool close() {
    // The frame goes first, so that done() counts the closed container as one finished element of
    // its parent.
    frames_.pop_back();
    done();
    return true;
  }

  bool lookup_ = false;
  std::string wanted_;
  std::vector<Frame> frames_;
};

// The number at `path` as the file writes it; `value` as JSON writes it
// when the file cannot be read again.
std::string rawnumber(std::string_view text, const std::string& path, const json& value) {
  // Parses the whole text again to find one number. That is slow for a large file, but it is done
  // only for a message or for a number with a fraction, an exponent or too many digits where a
  // whole one belongs.
  Builder lookup(path);
  json::sax_parse(text, &lookup, json::input_format_t::json, true, false);
  return lookup.found ? *lookup.found : value.dump();
}

std::string written(std::string_view text, const std::string& path, const json& value) {
  return excerpt(rawnumber(text, path, value));
}

// The path of member `key` of the object at `path`.
std::string join(const std::string& path, const char* key) {
  // An empty path stands for the document itself, so its members are named without a leading dot.
  return path.empty() ? std::string(key) : path + "." + key;
}

// A report field that is missing or wrong; carries the field's path.
struct Bad {
  // Thrown by the field readers below and caught in checkreport, which joins the two as "field:
  // reason". It does not derive from std::exception, so another caller would have to catch it by
  // this type.
  std::string field, reason;
};

enum class Kind { String, Integer, Number, Boolean, Object, Array };

const char* kindname(Kind k) {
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

bool iskind(const json& v, Kind k) {
  switch (k) {
    case Kind::String: return v.is_string();
    // True for signed and unsigned integers alike, but not for a number written as 5.0 or 5e0,
    // which the parser stores as a double.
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
  // Throws for a missing key even where null is allowed. Without `nullable` the result is not
  // nullptr, so callers dereference it at once; it points into the document and is good only while
  // that lives.
  const std::string name = join(path, key);
  const auto it = obj.find(key);
  if (it == obj.end()) throw Bad{name, "missing"};
  if (nullable && it->is_null()) return nullptr;
  if (!iskind(*it, kind))
    throw Bad{name, std::string("must be ") + kindname(kind) + (nullable ? " or null" : "")};
  return &*it;
}

std::int64_t wholein(std::string_view text, const json& obj, const std::string& path,
                     const char* key, std::int64_t lo, std::int64_t hi) {
  const std::string name = join(path, key);
  const std::string range = " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
  // A whole number too long for 64 bits arrives as a double.
  if (const auto it = obj.find(key); it != obj.end() && it->is_number_float()) {
    // Only digits and a minus sign mean a whole number that was too long, and that is called out
    // of range. Text such as 1.5 or 1e3 goes on to field(), which says that a whole number is
    // needed.
    const std::string raw = rawnumber(text, name, *it);
    if (raw.find_first_not_of("-0123456789") == std::string::npos) throw Bad{name, excerpt(raw) + range};
  }
  const json* v = field(obj, path, key, Kind::Integer);
  // An unsigned value above INT64_MAX would wrap when read as signed: 18446744073709551615 would
  // become -1. It is refused even where `hi` is INT64_MAX.
  const bool fits = !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX);
  const std::int64_t x = fits ? v->get<std::int64_t>() : INT64_MAX;
  if (!fits || x < lo || x > hi) throw Bad{name, written(text, name, *v) + range};
  return x;
}

std::optional<std::string> optstring(const json& obj, const std::string& path, const char* key) {
  const json* v = field(obj, path, key, Kind::String, true);
  return v ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

std::optional<bool> optbool(const json& obj, const std::string& path, const char* key) {
  const json* v = field(obj, path, key, Kind::Boolean, true);
  return v ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

// The tolerance is relative for expected values above 1 and absolute below: 2,000,000 allows a
// difference of 0.002, and 0.5 allows 1e-9. So a figure that lost its last digits in writing still
// agrees.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

// A computed figure in the shortest form that reads back as the same double.
std::string shown(double v) {
  // Whole figures are written out in full, since %g with few digits would give a form such as
  // 1e+06.
  if (v == std::floor(v) && std::fabs(v) < 1e15) return fixed("%.0f", v);
  // Tries one more digit until the text reads back as v: 0.125 fails as 0.1 and 0.12 and passes as
  // 0.125. Seventeen significant digits are enough for any finite double, so the search needs no
  // more.
  for (int digits = 1; digits <= 17; digits++) {
    const std::string text = fixed(("%." + std::to_string(digits) + "g").c_str(), v);
    if (std::strtod(text.c_str(), nullptr) == v) return text;
  }
  return fixed("%.17g", v);
}

// Takes the parsed document and its text; the text serves to quote numbers as they were written.
// Keys it does not ask for are passed over without complaint.
Report readreport(const json& doc, std::string_view text) {
  if (!doc.is_object()) throw Bad{"(document)", "must be a JSON object"};
  // The format and the version are checked before anything else, so another kind of file, or a
  // newer report, is named as such and not refused for some field it lacks.
  const std::string format = field(doc, "", "format", Kind::String)->get<std::string>();
  if (format != REPORT_FORMAT)
    throw Bad{"format", "\"" + excerpt(format) + "\" is not \"" + REPORT_FORMAT + "\""};
  const std::int64_t version = wholein(text, doc, "", "version", 1, INT64_MAX);
  if (version > REPORT_VERSION)
    throw Bad{"version", "format version " + std::to_string(version) +
                             " is newer than this kovel reads (" + std::to_string(REPORT_VERSION) +
                             "); use a newer kovel"};

  Report r;
  r.label = field(doc, "", "label", Kind::String)->get<std::string>();
  r.started = field(doc, "", "started", Kind::String)->get<std::string>();

  const json& m = *field(doc, "", "machine", Kind::Object);
  r.machine.cpumodel = optstring(m, "machine", "cpu_model");
  // This call only tells null from a number, as wholein() accepts no null; null leaves the member
  // unset. The upper bound, 1,048,576, makes the cast to int exact.
  if (field(m, "machine", "logical_cpus", Kind::Integer, true))
    r.machine.logicalcpus = static_cast<int>(wholein(text, m, "machine", "logical_cpus", 1, 1 << 20));
  if (field(m, "machine", "memory_bytes", Kind::Integer, true))
    r.machine.memorybytes = static_cast<std::uint64_t>(wholein(text, m, "machine", "memory_bytes", 0, INT64_MAX));
  r.machine.os = optstring(m, "machine", "os");
  r.machine.kernel = optstring(m, "machine", "kernel");
  r.machine.hugepages = optstring(m, "machine", "transparent_hugepages");
  r.machine.governor = optstring(m, "machine", "cpu_governor");
  r.machine.boost = optbool(m, "machine", "cpu_boost");
  r.machine.hypervisor = optbool(m, "machine", "hypervisor");
  // The three numbers are gathered apart and stored only when all of them have passed. Null skips
  // the block and leaves the load average unset.
  if (const json* v = field(m, "machine", "load_average", Kind::Array, true)) {
    if (v->size() != 3) throw Bad{"machine.load_average", "must hold three numbers"};
    std::array<double, 3> la{};
    for (int i = 0; i < 3; i++) {
      if (!(*v)[i].is_number()) throw Bad{"machine.load_average", "must hold three numbers"};
      la[i] = (*v)[i].get<double>();
    }
    r.machine.loadaverage = la;
  }

  const json& b = *field(doc, "", "build", Kind::Object);
  r.build.version = field(b, "build", "kovel_version", Kind::String)->get<std::string>();
  r.build.compiler = field(b, "build", "compiler", Kind::String)->get<std::string>();
  r.build.buildtype = field(b, "build", "build_type", Kind::String)->get<std::string>();
  r.build.flags = field(b, "build", "flags", Kind::String)->get<std::string>();
  r.build.optimised = field(b, "build", "optimised", Kind::Boolean)->get<bool>();
  r.build.sanitizers = field(b, "build", "sanitizers", Kind::Boolean)->get<bool>();

  // A report of other work is not a calibration of this benchmark.
  const json& w = *field(doc, "", "work", Kind::Object);
  if (field(w, "work", "position", Kind::String)->get<std::string>() != FIXED_OPENING)
    throw Bad{"work.position", std::string("is not the benchmark position ") + FIXED_OPENING};
  if (field(w, "work", "result", Kind::String)->get<std::string>() != "draw")
    throw Bad{"work.result", "is not the benchmark's result, draw"};
  if (field(w, "work", "calls", Kind::Integer)->get<std::uint64_t>() != BENCHMARK_AB_CALLS)
    throw Bad{"work.calls", "is not the benchmark's " + std::to_string(BENCHMARK_AB_CALLS)};
  if (field(w, "work", "stores", Kind::Integer)->get<std::uint64_t>() != BENCHMARK_STORES)
    throw Bad{"work.stores", "is not the benchmark's " + std::to_string(BENCHMARK_STORES)};

  const json& runs = *field(doc, "", "runs", Kind::Array);
  // Refused here because the summary is worked out over the runs further down, and with none there
  // would be nothing to compare.
  if (runs.empty()) throw Bad{"runs", "holds no run"};
  for (std::size_t i = 0; i < runs.size(); i++) {
    const std::string path = "runs[" + std::to_string(i) + "]";
    if (!runs[i].is_object()) throw Bad{path, "must be an object"};
    RunConditions c;
    // The upper bound is INT32_MAX, so the cast loses nothing; 0 is refused, while the wall time
    // below may be 0.
    c.msecs = static_cast<std::int32_t>(wholein(text, runs[i], path, "msecs", 1, INT32_MAX));
    c.wallms = wholein(text, runs[i], path, "wall_ms", 0, INT64_MAX);
    if (field(runs[i], path, "involuntary_switches", Kind::Integer, true))
      c.switches = wholein(text, runs[i], path, "involuntary_switches", 0, INT64_MAX);
    if (field(runs[i], path, "steal_ms", Kind::Integer, true))
      c.stealms = wholein(text, runs[i], path, "steal_ms", 0, INT64_MAX);
    r.runs.push_back(c);
  }

  const json& s = *field(doc, "", "summary", Kind::Object);
  // Worked out from the runs just read, so the file's own summary is compared with its evidence
  // and not taken on its word.
  const Summary expect = summarize(r.runs);
  r.summary.min = static_cast<std::int32_t>(wholein(text, s, "summary", "min", 1, INT32_MAX));
  r.summary.median = static_cast<std::int32_t>(wholein(text, s, "summary", "median", 1, INT32_MAX));
  r.summary.max = static_cast<std::int32_t>(wholein(text, s, "summary", "max", 1, INT32_MAX));
  r.summary.spread = field(s, "summary", "spread", Kind::Number)->get<double>();
  r.summary.callspersecond = field(s, "summary", "calls_per_second", Kind::Number)->get<double>();
  // The figures are gathered in one table so that a single loop compares them; a double holds a
  // 32-bit integer exactly, so min, median and max lose nothing.
  const struct {
    const char* name;
    double got, want;
  } figures[] = {
      {"min", double(r.summary.min), double(expect.min)},
      {"median", double(r.summary.median), double(expect.median)},
      {"max", double(r.summary.max), double(expect.max)},
      {"spread", r.summary.spread, expect.spread},
      {"calls_per_second", r.summary.callspersecond, expect.callspersecond},
  };
  for (const auto& f : figures)
    if (!near(f.got, f.want)) {
      // The name serves both as the path in the message and as the key looked up in s, which is
      // there because field() has found it above. A median of 1300 over runs that give 1250 ends
      // in "does not match the runs (1250)".
      const std::string name = std::string("summary.") + f.name;
      throw Bad{name, written(text, name, s[f.name]) + " does not match the runs (" +
                          shown(f.want) + ")"};
    }

  // Warnings are kept as the report states them: each needs a code and a message, both strings,
  // but they are not derived again from the runs. An empty array is accepted.
  const json& ws = *field(doc, "", "warnings", Kind::Array);
  for (std::size_t i = 0; i < ws.size(); i++) {
    const std::string path = "warnings[" + std::to_string(i) + "]";
    if (!ws[i].is_object()) throw Bad{path, "must be an object"};
    r.warnings.push_back({field(ws[i], path, "code", Kind::String)->get<std::string>(),
                          field(ws[i], path, "message", Kind::String)->get<std::string>()});
  }

  const json& ls = *field(doc, "", "limits", Kind::Array);
  // Derived from the median that has just been found to agree with the runs, so the limits rest on
  // the runs too.
  const std::vector<Limit> expectlimits = limitsfor(r.summary.median);
  // The sizes must be equal before the loop, which uses one index for both lists.
  if (ls.size() != expectlimits.size())
    throw Bad{"limits", "must hold " + std::to_string(expectlimits.size()) + " limits"};
  for (std::size_t i = 0; i < ls.size(); i++) {
    const std::string path = "limits[" + std::to_string(i) + "]";
    if (!ls[i].is_object()) throw Bad{path, "must be an object"};
    Limit l;
    l.nurses = static_cast<int>(wholein(text, ls[i], path, "nurses", 0, INT32_MAX));
    l.seconds = field(ls[i], path, "seconds", Kind::Number)->get<double>();
    // The nurses are compared before the seconds, so a limit that is out of order is reported as
    // misplaced and not as a wrong time.
    if (l.nurses != expectlimits[i].nurses)
      throw Bad{path + ".nurses", std::to_string(l.nurses) + " where " +
                                      std::to_string(expectlimits[i].nurses) + " belongs"};
    if (!near(l.seconds, expectlimits[i].seconds))
      throw Bad{path + ".seconds", written(text, path + ".seconds", ls[i]["seconds"]) +
                                       " does not match the median (" +
                                       fixed("%.2f", expectlimits[i].seconds) + ")"};
    r.limits.push_back(l);
  }
  return r;
}

}  // namespace

// Gives either a report with an empty message or no report with a message saying what is wrong;
// bad input does not come out of here as a Bad.
CheckedReport checkreport(std::string_view text) {
  // The parser takes a NUL byte for the end of the input, so whatever follows it would go unread.
  // Bytes are counted from 1: a NUL at the very start is byte 1.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    return {std::nullopt, "not JSON at byte " + std::to_string(nul + 1) + ": a NUL byte"};
  Builder builder;
  // The last two arguments ask that nothing but white space follow the document and that comments
  // be refused; rawnumber() passes the same, so both passes read the text alike.
  const bool parsed = json::sax_parse(text, &builder, json::input_format_t::json, true, false);
  if (!parsed || builder.failed)
    return {std::nullopt, builder.error.empty() ? std::string("not JSON") : builder.error};
  try {
    return {readreport(builder.root, text), ""};
  } catch (const Bad& bad) {
    return {std::nullopt, bad.field + ": " + bad.reason};
  }
}
