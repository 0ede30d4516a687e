// Made-up calibration reports for the tests of reports and renderers.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovel/report/json_schema.h"
#include "kovel/report/model.h"
#include "kovel/report/releases.h"
#include "kovel/report/schema.h"
#include "kovel/report/write.h"

// Runs with the given msecs on a quiet machine.
inline std::vector<RunRecord> quiet_runs(std::vector<std::int32_t> msecs) {
  std::vector<RunRecord> runs;
  for (const std::int32_t m : msecs) {
    RunRecord run;
    run.msecs = m;
    run.wall_ms = m;
    run.involuntary_switches = 3;
    run.steal_ms = 0;
    runs.push_back(run);
  }
  return runs;
}

// Six runs of the same time: the fewest whose median's interval holds it
// with 95 % confidence, so that a report of them is stable.
inline std::vector<std::int32_t> steady(std::int32_t ms) { return std::vector<std::int32_t>(6, ms); }

inline MachineFacts quiet_machine() {
  MachineFacts m;
  m.cpu_model = "AMD EPYC 7763 64-Core Processor";
  m.logical_cpus = 2;
  m.transparent_hugepages = "madvise";
  m.cpu_governor = "performance";
  m.load_average = std::array<double, 3>{0.5, 0.5, 0.5};
  return m;
}

// The build of this kovel's version, as a Release build writes it.
inline BuildFacts release_build() {
  return {build_facts().kovel_version, "GCC 12.2.0", "Release", "-O3 -DNDEBUG", true, false};
}

// Each object at a section's path in a report's JSON (NAME[] for each
// element of a list), where the report has one.
template <typename Json, typename Each>
void for_each_object(Json& at, std::string_view path, const Each& each) {
  if (path.empty()) {
    if (at.is_object()) each(at);
    return;
  }
  const std::size_t dot = std::min(path.find('.'), path.size());
  std::string name(path.substr(0, dot));
  const bool list = name.ends_with("[]");
  if (list) name.resize(name.size() - 2);
  if (!at.is_object() || !at.contains(name)) return;
  const std::string_view rest = dot < path.size() ? path.substr(dot + 1) : std::string_view();
  if (!list) return for_each_object(at[name], rest, each);
  if (at[name].is_array())
    for (auto& element : at[name]) for_each_object(element, rest, each);
}

// A report's JSON made one of an older format, as the kovel that wrote that
// format said of itself, without the fields that format does not have.
template <typename Json>
void written_as(Json& report, int version) {
  for (const Section* section : report_sections())
    for (const FieldDescriptor* f : section->fields)
      if (f->first() > version) for_each_object(report, section->path, [&](Json& object) { object.erase(f->name); });
  if (report.contains("$schema")) report["$schema"] = schema_id(version);
  report["version"] = version;
  for (const Release& r : RELEASES)
    if (version >= r.first_format && version <= r.last_format) {
      report["build"]["kovel_version"] = r.version;
      return;
    }
}

// Each label's runs are measurements of their own, as honest calibrations'
// are: two labels with the same times are not copies of each other.
inline Report sample_report(const std::string& label, std::vector<std::int32_t> msecs) {
  std::vector<RunRecord> runs = quiet_runs(std::move(msecs));
  for (RunRecord& run : runs) run.involuntary_switches = 3 + std::int64_t(std::hash<std::string>{}(label) % 1000003);
  return make_report(label, "2026-12-15T09:32:30Z", quiet_machine(), release_build(), runs);
}

// Labels, CPU names and warning codes an untrusted report may hold: escapes
// that act on a terminal, line breaks, text that reorders or hides, what is
// not an XML character, markup and links, wide characters, sheer length.
inline std::vector<std::string> hostile_fields() {
  return {
      "\x1b]0;owned\x07\x1b[2J",                    // retitles the window, clears the screen
      "two\nlines\rback",                           // breaks the row
      "\xe2\x80\xae" "evil\xd8\x9c\xf3\xa0\x81\x81",   // reorders text, invisible tag
      "bad \xef\xbf\xbe\xef\xbf\xbf xml",               // not XML characters
      "[click](https://e.example) ![i](http://e.example/i.png) <b>x</b> www.e.example a@e.example",
      "<g>&amp; ]]> \"quoted\" 'too'",              // markup
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x8e\xe3\x83\xbc\xe3\x83\x89",  // wide
      std::string(100000, 'w'),
  };
}

// One report for each hostile field, the field as its label, CPU model and
// warning code.
inline std::vector<std::pair<std::string, Report>> hostile_reports() {
  std::vector<std::pair<std::string, Report>> reports;
  for (const std::string& h : hostile_fields()) {
    Report r = sample_report(h, {20000, 20100, 20200});
    r.machine.cpu_model = h;
    r.warnings = {{h, "message"}};
    reports.emplace_back("r.json", r);
  }
  return reports;
}
