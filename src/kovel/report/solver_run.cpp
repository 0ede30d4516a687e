#include "kovel/report/solver_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kovel/report/json_reader.h"
#include "kovel/report/write.h"

std::string limit_source_words(LimitSource source) {
  switch (source) {
    case LimitSource::Report: return "report";
    case LimitSource::Receipt: return "receipt";
    case LimitSource::Seconds: return "seconds";
  }
  return "seconds";
}

namespace {

template <class T>
Document maybe(const std::optional<T>& v) {
  return v ? Document(*v) : Document(nullptr);
}

// Seconds kept to the microsecond: what the system counts in.
double micro(double seconds) { return std::round(seconds * 1e6) / 1e6; }

struct Bad {
  std::string what;
};

using JsonValue = nlohmann::json;

const JsonValue& field(const JsonValue& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) throw Bad{std::string(name) + ": missing"};
  return *it;
}

std::string text_of(const JsonValue& object, const char* name) {
  const JsonValue& v = field(object, name);
  if (!v.is_string()) throw Bad{std::string(name) + ": not a text"};
  return v.get<std::string>();
}

double number_of(const JsonValue& object, const char* name) {
  const JsonValue& v = field(object, name);
  if (!v.is_number() || v.get<double>() < 0) throw Bad{std::string(name) + ": not a number of 0 or more"};
  return v.get<double>();
}

bool flag_of(const JsonValue& object, const char* name) {
  const JsonValue& v = field(object, name);
  if (!v.is_boolean()) throw Bad{std::string(name) + ": not true or false"};
  return v.get<bool>();
}

template <class T>
std::optional<T> optional_of(const JsonValue& object, const char* name) {
  const JsonValue& v = field(object, name);
  if (v.is_null()) return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) throw Bad{std::string(name) + ": not a text"};
  } else if constexpr (std::is_integral_v<T>) {
    if (!v.is_number_integer()) throw Bad{std::string(name) + ": not a whole number"};
  } else {
    if (!v.is_number()) throw Bad{std::string(name) + ": not a number"};
  }
  return v.get<T>();
}

LimitSource source_of(const std::string& words) {
  for (const LimitSource s : {LimitSource::Report, LimitSource::Receipt, LimitSource::Seconds})
    if (limit_source_words(s) == words) return s;
  throw Bad{"limit.source: \"" + words + "\" is none of report, receipt, seconds"};
}

}  // namespace

Document solver_run_json(const SolverRun& r) {
  Document files = Document::array();
  for (const NamedFile& f : r.files) files.push_back({{"path", f.path}, {"sha256", f.sha256}});
  Document load = Document::array();
  for (const LoadSample& s : r.load) load.push_back({{"wall_s", micro(s.wall)}, {"others_busy", maybe(s.others_busy)}});
  Document lines = Document::array();
  for (const LineAt& l : r.lines) lines.push_back(Document::array({micro(l.cpu), micro(l.wall)}));
  return {{"format", SOLVER_RUN_FORMAT},
          {"version", r.version},
          {"command", r.command},
          {"files", files},
          {"limit",
           {{"source", limit_source_words(r.source)},
            {"report_file", maybe(r.report_file)},
            {"report_sha256", maybe(r.report_sha256)},
            {"report_label", maybe(r.report_label)},
            {"report_started", maybe(r.report_started)},
            {"nurses", maybe(r.nurses)},
            {"cpu_s", r.cpu_limit},
            {"cpu_low_s", maybe(r.limit_low)},
            {"cpu_high_s", maybe(r.limit_high)},
            {"wall_s", maybe(r.wall_limit)},
            {"memory_bytes", maybe(r.memory_limit)},
            {"grace_s", r.grace}}},
          {"machine", section_json<MachineFacts>(r.machine, fields::machine::ALL)},
          {"mismatches", r.mismatches},
          {"forced", r.forced},
          {"started", r.started},
          {"ended", r.ended},
          {"accounting", r.accounting},
          {"accounting_note", r.accounting_note},
          {"used",
           {{"user_s", micro(r.user)},
            {"system_s", micro(r.system)},
            {"wall_s", micro(r.wall)},
            {"cpu_at_stop_s", r.stop_cpu ? Document(micro(*r.stop_cpu)) : Document(nullptr)},
            {"peak_memory_bytes", maybe(r.peak_memory)},
            {"watcher_cpu_s", micro(r.watcher_cpu)}}},
          {"end",
           {{"how", r.ended_how},
            {"status", maybe(r.status)},
            {"signal", maybe(r.signal)},
            {"exit_code", maybe(r.exit_code)},
            {"stopped_by", r.stopped_by.empty() ? Document(nullptr) : Document(r.stopped_by)},
            {"killed", r.killed},
            {"left_behind", r.left_behind},
            {"output_lost", r.output_lost}}},
          {"load", load},
          {"lines", lines},
          {"lines_untimed", r.lines_untimed}};
}

bool is_solver_run(std::string_view text) {
  const JsonDocument document = read_json(text);
  if (!document.value || !document.value->is_object()) return false;
  const auto format = document.value->find("format");
  return format != document.value->end() && *format == SOLVER_RUN_FORMAT;
}

std::variant<SolverRun, std::string> read_solver_run(std::string_view text) {
  const JsonDocument document = read_json(text);
  if (!document.value) return document.error;
  const JsonValue& j = *document.value;
  if (!j.is_object() || j.find("format") == j.end() || j["format"] != SOLVER_RUN_FORMAT)
    return std::string("not a run record of kovel run (its \"format\" is not \"") + SOLVER_RUN_FORMAT + "\")";
  SolverRun r;
  try {
    const JsonValue& version = field(j, "version");
    if (!version.is_number_integer() || version.get<int>() != SOLVER_RUN_VERSION)
      throw Bad{"version: this kovel reads run records of version " + std::to_string(SOLVER_RUN_VERSION)};
    const JsonValue& command = field(j, "command");
    if (!command.is_array() || command.empty()) throw Bad{"command: not a list of the program and its arguments"};
    for (const JsonValue& a : command) {
      if (!a.is_string()) throw Bad{"command: an argument that is not a text"};
      r.command.push_back(a.get<std::string>());
    }
    const JsonValue& files = field(j, "files");
    if (!files.is_array()) throw Bad{"files: not a list"};
    for (const JsonValue& f : files) {
      if (!f.is_object()) throw Bad{"files: an entry that is not an object"};
      r.files.push_back({text_of(f, "path"), text_of(f, "sha256")});
    }
    const JsonValue& limit = field(j, "limit");
    if (!limit.is_object()) throw Bad{"limit: not an object"};
    r.source = source_of(text_of(limit, "source"));
    r.report_file = optional_of<std::string>(limit, "report_file");
    r.report_sha256 = optional_of<std::string>(limit, "report_sha256");
    r.report_label = optional_of<std::string>(limit, "report_label");
    r.report_started = optional_of<std::string>(limit, "report_started");
    r.nurses = optional_of<int>(limit, "nurses");
    r.cpu_limit = number_of(limit, "cpu_s");
    r.limit_low = optional_of<double>(limit, "cpu_low_s");
    r.limit_high = optional_of<double>(limit, "cpu_high_s");
    r.wall_limit = optional_of<double>(limit, "wall_s");
    r.memory_limit = optional_of<std::uint64_t>(limit, "memory_bytes");
    r.grace = number_of(limit, "grace_s");
    const JsonValue& machine = field(j, "machine");
    if (!machine.is_object()) throw Bad{"machine: not an object"};
    r.machine.cpu_model = optional_of<std::string>(machine, "cpu_model");
    r.machine.logical_cpus = optional_of<int>(machine, "logical_cpus");
    r.machine.memory_bytes = optional_of<std::uint64_t>(machine, "memory_bytes");
    if (const JsonValue& e = field(machine, "emulated"); !e.is_null()) r.machine.emulated = flag_of(machine, "emulated");
    const JsonValue& mismatches = field(j, "mismatches");
    if (!mismatches.is_array()) throw Bad{"mismatches: not a list"};
    for (const JsonValue& m : mismatches) {
      if (!m.is_string()) throw Bad{"mismatches: an entry that is not a text"};
      r.mismatches.push_back(m.get<std::string>());
    }
    r.forced = flag_of(j, "forced");
    r.started = text_of(j, "started");
    r.ended = text_of(j, "ended");
    r.accounting = text_of(j, "accounting");
    r.accounting_note = text_of(j, "accounting_note");
    const JsonValue& used = field(j, "used");
    if (!used.is_object()) throw Bad{"used: not an object"};
    r.user = number_of(used, "user_s");
    r.system = number_of(used, "system_s");
    r.wall = number_of(used, "wall_s");
    r.stop_cpu = optional_of<double>(used, "cpu_at_stop_s");
    r.peak_memory = optional_of<std::uint64_t>(used, "peak_memory_bytes");
    r.watcher_cpu = number_of(used, "watcher_cpu_s");
    const JsonValue& end = field(j, "end");
    if (!end.is_object()) throw Bad{"end: not an object"};
    r.ended_how = text_of(end, "how");
    r.status = optional_of<int>(end, "status");
    r.signal = optional_of<int>(end, "signal");
    r.exit_code = optional_of<std::uint32_t>(end, "exit_code");
    r.stopped_by = optional_of<std::string>(end, "stopped_by").value_or("");
    r.killed = flag_of(end, "killed");
    r.left_behind = optional_of<std::uint64_t>(end, "left_behind").value_or(0);
    r.output_lost = flag_of(end, "output_lost");
    const JsonValue& load = field(j, "load");
    if (!load.is_array()) throw Bad{"load: not a list"};
    for (const JsonValue& s : load) {
      if (!s.is_object()) throw Bad{"load: an entry that is not an object"};
      r.load.push_back({number_of(s, "wall_s"), optional_of<double>(s, "others_busy")});
    }
    const JsonValue& lines = field(j, "lines");
    if (!lines.is_array()) throw Bad{"lines: not a list"};
    for (const JsonValue& l : lines) {
      if (!l.is_array() || l.size() != 2 || !l[0].is_number() || !l[1].is_number())
        throw Bad{"lines: an entry that is not [CPU seconds, wall seconds]"};
      r.lines.push_back({l[0].get<double>(), l[1].get<double>()});
    }
    r.lines_untimed = optional_of<std::uint64_t>(j, "lines_untimed").value_or(0);
  } catch (const Bad& bad) {
    return bad.what;
  }
  return r;
}

std::vector<std::string> machine_mismatches(const MachineFacts& report, const MachineFacts& here) {
  std::vector<std::string> out;
  if (report.cpu_model && here.cpu_model && *report.cpu_model != *here.cpu_model)
    out.push_back("the CPU is " + *here.cpu_model + ", the report's " + *report.cpu_model);
  if (report.logical_cpus && here.logical_cpus && *report.logical_cpus != *here.logical_cpus)
    out.push_back(std::to_string(*here.logical_cpus) + " logical CPUs, the report's " +
                  std::to_string(*report.logical_cpus));
  if (report.memory_bytes && here.memory_bytes) {
    const double a = double(*report.memory_bytes), b = double(*here.memory_bytes);
    if (std::abs(a - b) > 0.02 * std::max(a, b))
      out.push_back(std::to_string(std::llround(b / (1 << 20))) + " MiB of memory, the report's " +
                    std::to_string(std::llround(a / (1 << 20))) + " MiB");
  }
  if (report.emulated && here.emulated && *report.emulated != *here.emulated)
    out.push_back(*here.emulated ? "it runs emulated, the report's did not" : "it runs natively, the report's ran emulated");
  return out;
}

bool RunCheck::complies() const {
  return std::all_of(findings.begin(), findings.end(), [](const RunFinding& f) { return f.passes; });
}

namespace {

std::string two_places(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

RunCheck check_run(const SolverRun& run, const Report& report, const std::string& report_sha256,
                   const std::optional<std::string>& instance_sha256) {
  RunCheck c;
  const auto add = [&](bool passes, std::string words) { c.findings.push_back({passes, std::move(words)}); };
  if (run.report_sha256 == report_sha256) {
    add(true, "made under this report");
  } else {
    add(false, run.report_sha256 ? "made under another report (its digest differs)"
                                 : "made under no report: its limit was the organiser's seconds");
  }
  const std::vector<std::string> mismatches = machine_mismatches(report.machine, run.machine);
  if (mismatches.empty()) {
    add(true, "made on the calibrated machine (CPU, logical CPUs and memory agree)");
  } else {
    std::string list;
    for (const std::string& m : mismatches) list += (list.empty() ? "" : "; ") + m;
    add(false, "made on another machine: " + list);
  }
  if (run.forced) add(false, "made with --force despite: " + [&] {
        std::string list;
        for (const std::string& m : run.mismatches) list += (list.empty() ? "" : "; ") + m;
        return list;
      }());
  if (run.started < report.started) add(false, "made before the calibration (" + run.started + ")");

  // The limit: the report's own for the run's nurses, unless the record
  // says an organiser granted another (a receipt or their own seconds).
  double limit = run.cpu_limit;
  if (run.source == LimitSource::Report && run.nurses) {
    const auto it = std::find_if(report.limits.begin(), report.limits.end(),
                                 [&](const Limit& l) { return l.nurses == *run.nurses; });
    if (it == report.limits.end()) {
      add(false, "the report has no limit for " + std::to_string(*run.nurses) + " nurses");
    } else {
      limit = it->seconds;
      if (std::abs(limit - run.cpu_limit) > 0.005)
        add(false, "the record's limit (" + two_places(run.cpu_limit) + " s) is not the report's (" +
                       two_places(limit) + " s)");
    }
  }
  // A run the limit stopped kept to it: kovel asked it to end the moment
  // its reading reached the limit (a reading is late by at most a few
  // hundredths of a second), and what it printed after does not count. One
  // asked later, or one past the limit that nothing stopped, did not.
  const double cpu = run.user + run.system;
  const std::string whose = run.source == LimitSource::Report    ? "the report's"
                            : run.source == LimitSource::Receipt ? "the receipt's"
                                                                 : "the organiser's (--seconds)";
  if (run.stopped_by == "cpu limit") {
    const double asked = run.stop_cpu.value_or(cpu);
    add(asked <= limit + STOP_LATE_SECONDS,
        (asked <= limit + STOP_LATE_SECONDS ? "held to " : "asked to end late, past ") + whose + " CPU limit: asked to end at " +
            two_places(asked) + " s of " + two_places(limit) + " s (" + two_places(cpu) + " s by its end)");
  } else if (cpu <= limit) {
    add(true, "within " + whose + " CPU limit: " + two_places(cpu) + " s of " + two_places(limit) + " s");
  } else {
    add(false, "beyond " + whose + " CPU limit: " + two_places(cpu) + " s of " + two_places(limit) + " s");
  }
  if (run.wall_limit) {
    if (run.stopped_by == "wall limit") {
      add(true, "held to the wall limit of " + two_places(*run.wall_limit) + " s");
    } else if (run.wall <= *run.wall_limit) {
      add(true, "within the wall limit: " + two_places(run.wall) + " s of " + two_places(*run.wall_limit) + " s");
    } else {
      add(false, "beyond the wall limit: " + two_places(run.wall) + " s of " + two_places(*run.wall_limit) + " s");
    }
  }
  if (run.stopped_by == "memory limit") add(true, "stopped by its own memory limit");
  if (run.stopped_by == "interrupted") add(false, "interrupted before it ended by itself");
  if (instance_sha256) {
    const bool on_it = std::any_of(run.files.begin(), run.files.end(),
                                   [&](const NamedFile& f) { return f.sha256 == *instance_sha256; });
    add(on_it, on_it ? "made on the published instance" : "not made on the published instance: no file on its "
                                                           "command line has the instance's digest");
  }
  return c;
}
