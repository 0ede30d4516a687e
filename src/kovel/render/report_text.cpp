#include "kovel/render/report_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "driver/benchmark_definition.h"
#include "kovel/io/messages.h"
#include "kovel/render/advice.h"
#include "kovel/render/render.h"
#include "kovel/report/doubt.h"
#include "kovel/report/verdict.h"
#include "kovel/text/escape.h"
#include "kovel/text/join.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"

namespace {

constexpr char UNKNOWN[] = "not known";

// Outside text as shown: printable, and cut where it would run on.
std::string shown(const std::string& text) { return cut_width(printable(text, Shown::Utf8), 200); }

std::string shown(const std::optional<std::string>& text) {
  return text ? shown(*text) : UNKNOWN;
}

std::string yes_no(const std::optional<bool>& value) {
  return value ? (*value ? "yes" : "no") : UNKNOWN;
}

template <typename Number>
std::string number(const std::optional<Number>& value) {
  return value ? grouped(*value) : UNKNOWN;
}

std::string cpu_list_text(const std::vector<int>& cpus) {
  return (cpus.size() == 1 ? "CPU " : "CPUs ") +
         join(cpus, ",", [](int cpu) { return std::to_string(cpu); });
}

// A line of a section: a name in a column of its own, then the value.
std::string fact(const char* name, const std::string& value) {
  std::string line = "  ";
  line += name;
  line.append(line.size() < 26 ? 26 - line.size() : 1, ' ');
  return line + value + "\n";
}

std::string machine_text(const MachineFacts& m) {
  std::string out = "Machine\n";
  out += fact("CPU model", shown(m.cpu_model));
  out += fact("logical CPUs", number(m.logical_cpus));
  out += fact("memory", m.memory_bytes ? format_number("%.1f GiB", static_cast<double>(*m.memory_bytes) /
                                                                        (1024.0 * 1024 * 1024))
                                       : UNKNOWN);
  out += fact("system", shown(m.os));
  out += fact("kernel", shown(m.kernel));
  out += fact("transparent huge pages", shown(m.transparent_hugepages));
  out += fact("CPU governor", shown(m.cpu_governor));
  out += fact("CPU boost", yes_no(m.cpu_boost));
  out += fact("virtual machine", yes_no(m.hypervisor));
  out += fact("emulated CPU", yes_no(m.emulated));
  out += fact("load average",
              m.load_average ? format_number("%.2f", (*m.load_average)[0]) + " " +
                                   format_number("%.2f", (*m.load_average)[1]) + " " +
                                   format_number("%.2f", (*m.load_average)[2]) +
                                   " (1, 5, 15 minutes, before the first run)"
                             : UNKNOWN);
  out += fact("last-level cache", m.cache_bytes ? format_number("%.1f MiB", double(*m.cache_bytes) / (1 << 20))
                                                : UNKNOWN);
  std::string kinds = "all alike, or not known";
  if (m.cpu_kinds) {
    kinds.clear();
    for (const platform::CpuKind& k : *m.cpu_kinds)
      kinds += (kinds.empty() ? "" : "; ") + cpu_list_text(k.cpus) + " (capacity " +
               std::to_string(k.capacity) + ")";
    kinds += ", fastest first";
  }
  out += fact("kinds of CPUs", kinds);
  out += fact("frequency driver", shown(m.frequency_driver));
  out += fact("energy preference", shown(m.energy_preference));
  return out;
}

std::string latency_text(const std::optional<MemoryLatency>& l, const MachineFacts& machine) {
  if (!l) return fact("memory latency", UNKNOWN);
  const auto block = [](std::int64_t bytes) {
    return bytes >= (1 << 20) ? format_number("%.1f MiB", double(bytes) / (1 << 20))
                              : format_number("%.0f KiB", double(bytes) / 1024);
  };
  std::string out = fact("memory latency", format_number("%.1f ns", l->cache_ns) + " in " + block(l->cache_bytes) +
                                               ", " + format_number("%.1f ns", l->table_ns) + " in " +
                                               block(l->table_bytes) + " (the table), " +
                                               format_number("%.1f ns", l->main_ns) + " in " + block(l->main_bytes));
  if (l->others_busy)
    out += fact("load meanwhile", format_number("other CPUs %.0f %% busy", *l->others_busy * 100) +
                                      (latency_disturbed(*l, machine) ? ": too busy to judge the cache by" : ""));
  return out;
}

std::string build_text(const BuildFacts& b) {
  std::string out = "Build\n";
  out += fact("kovel version", shown(b.kovel_version));
  out += fact("compiler", shown(b.compiler));
  out += fact("build type", shown(b.build_type));
  out += fact("flags", shown(b.flags));
  out += fact("optimised", b.optimised ? "yes" : "no");
  out += fact("sanitizers", b.sanitizers ? "yes" : "no");
  return out;
}

}  // namespace

std::vector<ProbeShown> probes_shown(const std::vector<RunRecord>& runs) {
  const ProbeRanges ranges = probe_ranges(runs);
  const auto range = [](const std::optional<Range>& r, const char* format) -> std::optional<std::string> {
    if (!r) return std::nullopt;
    return format_number(format, r->low) + "\u2013" + format_number(format, r->high);
  };
  return {{"memory", "ns", range(ranges.memory_ns, "%.1f")},
          {"clock", "ns", range(ranges.clock_ns, "%.3f")},
          {"CPU waits", "ms", range(ranges.cpu_stall_ms, "%.0f")},
          {"memory waits", "ms", range(ranges.memory_stall_ms, "%.0f")}};
}

std::optional<std::string> spread_follows_text(const std::vector<RunRecord>& runs) {
  const std::optional<Evidence> e = spread_evidence(runs);
  if (!e) return std::nullopt;
  return std::string("the ") + evidence_word(e->kind) + " (rank correlation " + format_number("%.2f", e->rho) + " over " +
         std::to_string(e->runs) + " runs)";
}

namespace {

// The probes over the runs: their ranges, and what they show of the
// spread's cause.
std::string probes_text(const std::vector<RunRecord>& runs) {
  std::vector<std::string> parts;
  for (const ProbeShown& p : probes_shown(runs))
    if (p.range) parts.push_back(std::string(p.name) + " " + *p.range + " " + p.unit);
  if (parts.empty()) return "";
  std::string out = "  probes  " + join(parts) + "\n";
  if (const std::optional<std::string> follows = spread_follows_text(runs))
    out += "  the spread follows " + *follows + "\n";
  else
    out += "  nothing the probes saw follows the spread\n";
  return out;
}

std::string runs_text(const Report& r) {
  std::string out = "Runs (each in a fresh process)\n";
  out += "  run     CPU ms    wall ms   forced switches   steal ms\n";
  for (std::size_t i = 0; i < r.runs.size(); i++) {
    const RunRecord& c = r.runs[i];
    char line[160];
    std::snprintf(line, sizeof line, "  %3zu %10s %10s %17s %10s\n", i + 1, grouped(c.msecs).c_str(),
                  grouped(c.wall_ms).c_str(), number(c.involuntary_switches).c_str(), number(c.steal_ms).c_str());
    out += line;
  }
  // Each run's conditions, where the report has them.
  for (std::size_t i = 0; i < r.runs.size(); i++) {
    const RunRecord& c = r.runs[i];
    std::vector<std::string> parts;
    if (!c.cpus.empty()) parts.push_back("seen on " + cpu_list_text(c.cpus));
    if (!c.affinity.empty()) parts.push_back("kept on " + cpu_list_text(c.affinity));
    if (c.mhz) parts.push_back(format_number("%.0f MHz", *c.mhz));
    if (c.others_busy) parts.push_back(format_number("other CPUs %.0f %% busy", *c.others_busy * 100));
    if (c.sibling_busy) parts.push_back(format_number("its core's other threads %.0f %% busy", *c.sibling_busy * 100));
    if (c.throttle_events) parts.push_back(std::to_string(*c.throttle_events) + " throttling events");
    if (c.huge_page_bytes)
      parts.push_back(format_number("%.0f MiB on huge pages", double(*c.huge_page_bytes) / (1 << 20)));
    const auto before_after = [](const std::optional<double>& a, const std::optional<double>& b, const char* format) {
      const auto one = [&](const std::optional<double>& v) { return v ? format_number(format, *v) : UNKNOWN; };
      return one(a) + " \u2192 " + one(b);
    };
    if (c.memory_before_ns || c.memory_after_ns)
      parts.push_back("memory " + before_after(c.memory_before_ns, c.memory_after_ns, "%.1f") + " ns");
    if (c.clock_before_ns || c.clock_after_ns)
      parts.push_back("clock " + before_after(c.clock_before_ns, c.clock_after_ns, "%.3f") + " ns");
    if (c.cpu_pressure_ms) parts.push_back("tasks waited for a CPU " + grouped(*c.cpu_pressure_ms) + " ms");
    if (c.memory_pressure_ms) parts.push_back("for memory " + grouped(*c.memory_pressure_ms) + " ms");
    if (parts.empty()) continue;
    // Two spaces after the name, so that a wrapped line hangs under the
    // facts.
    out += "  run " + std::to_string(i + 1) + ":  " + join(parts) + "\n";
  }
  out += "  min " + grouped(r.summary.min) + " ms, median " + grouped(r.summary.median) + " ms, max " +
         grouped(r.summary.max) + " ms" + format_number(", spread %.3f", r.summary.spread) + "\n";
  out += "  speed " + grouped(std::llround(r.summary.calls_per_second)) + " search calls per second at the median\n";
  out += probes_text(r.runs);
  return out;
}

const Warning* find_code(const std::vector<Warning>& warnings, const std::string& code) {
  const auto it = std::find_if(warnings.begin(), warnings.end(),
                               [&](const Warning& w) { return w.code == code; });
  return it == warnings.end() ? nullptr : &*it;
}

// Each warning in kovel's words where its rules give it, else in the
// report's, marked as stated by it alone.
std::string warnings_text(const std::vector<std::string>& codes, const std::vector<Warning>& kovels,
                          const std::vector<Warning>& stated) {
  std::string out;
  for (const std::string& code : codes) {
    if (const Warning* w = find_code(kovels, code)) {
      // kovel's own words, whole: the advice is at the end.
      out += "  " + shown(code) + "\n    " + printable(w->message, Shown::Utf8) + "\n";
    } else {
      const Warning* s = find_code(stated, code);
      out += "  " + shown(code) + " (stated by the report; its own data do not show it)\n    " +
             (s != nullptr ? shown(s->message) : std::string()) + "\n";
    }
  }
  return out;
}

std::string count_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " warning" : " warnings"); }

// The verdict: each warning this report's own data imply by the rules of
// its format, in kovel's words; those it states beyond them, in its words;
// those it leaves out, which mark it as edited; and, for an older format,
// what today's rules find beyond them and which checks it cannot answer.
// Last, the doubts grouped by cause, with what to do.
std::string verdict_section(const Report& r, const Audit& a) {
  const bool older = r.version < REPORT_VERSION;
  std::string out = older ? "Verdict by the rules of its format (version " + std::to_string(r.version) + "): "
                          : std::string("Verdict: ");
  out += a.codes.empty() ? "stable: no warning\n" : count_text(a.codes.size()) + "\n";
  out += warnings_text(a.codes, a.own, r.warnings);
  if (!a.unstated.empty()) {
    out += std::string("  ") + mark_words(Mark::Edited) + "\n    the report leaves out " + join(a.unstated) +
           ", which its own runs, machine and build imply; it was changed after calibrate "
           "wrote it. Ask its sender to calibrate again and send the file unchanged.\n";
  }
  if (older) {
    out += "Judged by today's rules: " + (a.newer.empty() ? std::string("nothing more\n") : "also " + count_text(a.newer.size()) + "\n");
    out += warnings_text(a.newer, a.implied, {});
    if (!a.not_known.empty())
      out += "Not known: " + join(a.not_known) + ": format " + std::to_string(r.version) +
             " has none of the facts these checks need; ask its sender to calibrate again with kovel " +
             build_facts().kovel_version + "\n";
  }
  std::vector<Warning> doubts = a.own;
  for (const Warning& w : a.implied)
    if (!find_code(doubts, w.code)) doubts.push_back(w);
  const std::vector<std::string> advice = advice_lines(doubts);
  if (!advice.empty()) {
    out += "What the doubts come from:\n";
    for (const std::string& line : advice) out += "  " + line + "\n";
  }
  return out;
}

}  // namespace

std::string report_text(const std::string& file, const Report& r, const Audit& a) {
  std::string out = "Report ";
  out += shown_path(file);
  out += '\n';
  out += fact("label", '"' + shown(r.label) + '"');
  out += fact("started", shown(r.started));
  for (const std::string& section :
       {machine_text(r.machine) + latency_text(r.memory_latency, r.machine), build_text(r.build), runs_text(r), verdict_section(r, a)}) {
    out += '\n';
    out += section;
  }
  out += '\n';
  out += "Time limits, from the median of " + grouped(r.summary.median) + " ms\n";
  return out + limitstext(r.summary.median) + interval_text(r) + "\n";
}
