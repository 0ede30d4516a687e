/*
 * Turns one report and its audit into plain text, section by section. The entry point,
 * report_text, joins the machine, build, runs and verdict sections and ends with the time limits.
 * The report's format number travels down from there, since it decides which run fields and probe
 * readings count. The audit's warning codes reach both the runs and the verdict, so that the
 * probes are asked for a cause just where the spread is in doubt. The functions keep no state
 * between calls, and probes_shown and spread_follows_text can be called from elsewhere too.
 */
#include "kovel/render/report_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "driver/benchmark_definition.h"
#include "kovel/io/messages.h"
#include "kovel/render/advice.h"
#include "kovel/render/render.h"
#include "kovel/report/doubt.h"
#include "kovel/report/schema.h"
#include "kovel/report/verdict.h"
#include "kovel/text/escape.h"
#include "kovel/text/join.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"

namespace {

// Stands for a missing value in the facts and in the table of runs. Its nine characters fit that
// table's narrowest number column of ten; a longer wording would push the columns out of line.
constexpr char UNKNOWN[] = "not known";

// Outside text as shown: printable, and cut where it would run on.
std::string shown(const std::string& text) { return cut_width(printable(text, Shown::Utf8), 200); }

// Only an unset value reads as UNKNOWN; a set one, even if empty, goes through the plain-string
// overload above.
std::string shown(const std::optional<std::string>& text) {
  return text ? shown(*text) : UNKNOWN;
}

// Three answers, not two: the outer test asks whether the value is known, the inner one what it
// is, so a known false gives "no" and not UNKNOWN.
std::string yes_no(const std::optional<bool>& value) {
  return value ? (*value ? "yes" : "no") : UNKNOWN;
}

// Tests presence and not the value, so a measured zero is shown as a number and stays distinct
// from a missing one.
template <typename Number>
std::string number(const std::optional<Number>& value) {
  return value ? grouped(*value) : UNKNOWN;
}

// Keeps the order of the list: {0, 2} gives "CPUs 0,2" and {3} gives "CPU 3". An empty list would
// leave a bare "CPUs ", so condition_text turns it away first.
std::string cpu_list_text(const std::vector<int>& cpus) {
  return (cpus.size() == 1 ? "CPU " : "CPUs ") +
         join(cpus, ",", [](int cpu) { return std::to_string(cpu); });
}

// A line of a section: a name in a column of its own, then the value.
std::string fact(const char* name, const std::string& value) {
  // Values start at column 26, counted from zero: "CPU model" makes 11 characters with the indent
  // and gets 15 spaces. A name that fills the column still gets one space, so that it never runs
  // into its value. The size is in bytes, so names must be ASCII to line up.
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
  // Stays as it is when the report lists no kinds, which may mean either of the two things it
  // says.
  std::string kinds = "all alike, or not known";
  if (m.cpu_kinds) {
    kinds.clear();
    // The loop keeps the order of the list and sorts nothing, so the words "fastest first" below
    // hold only if cpu_kinds arrives in that order.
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
  // Switches unit at 1 MiB, that size included: 32768 bytes give "32 KiB" and 1572864 give "1.5
  // MiB".
  const auto block = [](std::int64_t bytes) {
    return bytes >= (1 << 20) ? format_number("%.1f MiB", double(bytes) / (1 << 20))
                              : format_number("%.0f KiB", double(bytes) / 1024);
  };
  std::string out = fact("memory latency", format_number("%.1f ns", l->cache_ns) + " in " + block(l->cache_bytes) +
                                               ", " + format_number("%.1f ns", l->table_ns) + " in " +
                                               block(l->table_bytes) + " (the table), " +
                                               format_number("%.1f ns", l->main_ns) + " in " + block(l->main_bytes));
  // The load is a share, so 0.25 reads "other CPUs 25 % busy". The line is left out when the load
  // was not measured, unlike the facts that say UNKNOWN.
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

// Gives one entry for each of PROBES, in that order, even where the runs hold no reading; such an
// entry has no range, and the caller decides whether to show it.
std::vector<ProbeShown> probes_shown(const std::vector<RunRecord>& runs, int format) {
  std::vector<ProbeShown> out;
  for (const Probe& p : PROBES) {
    const std::optional<Range> r = probe_range(runs, p.kind, format);
    out.push_back({p.name, p.unit,
                   r ? std::optional(reading_text(p, r->low) + "\u2013" + reading_text(p, r->high)) : std::nullopt});
  }
  return out;
}

// Empty when spread_evidence finds nothing the spread goes with. The run count comes from the
// evidence and not from the size of `runs`.
std::optional<std::string> spread_follows_text(const std::vector<RunRecord>& runs, int format) {
  const std::optional<Evidence> e = spread_evidence(runs, format);
  if (!e) return std::nullopt;
  return std::string("the ") + probe_of(e->kind, format).word + " (rank correlation " + format_number("%.2f", e->rho) +
         " over " + std::to_string(e->runs) + " runs)";
}

namespace {

// The probes over the runs: their ranges, and, where the spread is in
// doubt (`codes`, the report's warnings), what they show of its cause.
std::string probes_text(const Report& r, const std::vector<std::string>& codes) {
  std::vector<std::string> parts;
  for (const ProbeShown& p : probes_shown(r.runs, r.version))
    if (p.range) parts.push_back(std::string(p.name) + " " + *p.range + " " + p.unit);
  // Without any range the whole part is dropped, even when the spread is in doubt: "nothing the
  // probes saw" would be misleading where they left no readings.
  if (parts.empty()) return "";
  std::string out = "  probes  " + join(parts) + "\n";
  if (!spread_in_doubt(codes)) return out;
  if (const std::optional<std::string> follows = spread_follows_text(r.runs, r.version))
    out += "  the spread follows " + *follows + "\n";
  else
    out += "  nothing the probes saw follows the spread\n";
  return out;
}

// A number that may be unknown.
template <class T>
constexpr bool is_optional_number = false;
// True for std::optional<double> or an optional integer, false for std::optional<std::string>, so
// condition_text compiles its cast to double only where it is valid.
template <class T>
constexpr bool is_optional_number<std::optional<T>> = std::is_arithmetic_v<T>;

// A run's condition as show writes it.
template <class T>
std::optional<std::string> condition_text(const T& value, const FieldDescriptor& f) {
  // The field's type picks the branch at compile time. A type that is neither a CPU list nor an
  // optional number falls through to the end and shows nothing, so a condition of a new type needs
  // a branch here.
  if constexpr (std::is_same_v<T, std::vector<int>>) {
    if (value.empty()) return std::nullopt;
    return fill_in(f.shown, cpu_list_text(value));
  } else if constexpr (is_optional_number<T>) {
    if (!value) return std::nullopt;
    const double v = static_cast<double>(*value);
    // f.how sets unit and rounding: 0.25 as Percent gives "25 %", and 52428800 as MiB gives "50
    // MiB". CpuList and None do not suit a number and yield no text.
    switch (f.how) {
      case ShownAs::Fixed0: return fill_in(f.shown, format_number("%.0f", v));
      case ShownAs::Percent: return fill_in(f.shown, format_number("%.0f %%", v * 100));
      case ShownAs::Count: return fill_in(f.shown, std::to_string(static_cast<std::int64_t>(*value)));
      case ShownAs::MiB: return fill_in(f.shown, format_number("%.0f MiB", v / (1 << 20)));
      case ShownAs::CpuList:
      case ShownAs::None: break;
    }
  }
  return std::nullopt;
}

// What show gives of a run of a report of `format` besides its times: each
// condition the report has, then each probe's readings that stand for it in
// that format, a missing one of two as not known.
std::vector<std::string> run_facts(const RunRecord& run, int format) {
  std::vector<std::string> parts;
  for (const auto& field : fields::run::ALL)
    if (field.descriptor.group.kind == Group::Kind::Condition)
      std::visit(
          [&](const auto& slot) {
            // Slots that are not pointers to a data member are passed over; the check is made at
            // compile time because `run.*slot` would not give a value for them.
            if constexpr (std::is_member_object_pointer_v<std::decay_t<decltype(slot)>>)
              if (const auto text = condition_text(run.*slot, field.descriptor)) parts.push_back(*text);
          },
          field.slot);
  // PROBES sets the order of the probes, while the readings within one follow the order of
  // fields::run::ALL. Reordering that table would therefore swap the two sides of the arrow.
  for (const Probe& listed : PROBES) {
    const Probe& p = probe_of(listed.kind, format);
    std::vector<std::string> readings;
    bool any = false;
    for (const auto& field : fields::run::ALL) {
      if (!field.descriptor.reads_probe(p.kind, format)) continue;
      std::optional<double> v;
      std::visit(
          [&](const auto& slot) {
            using S = std::decay_t<decltype(slot)>;
            // Only these two slot types can fill v; a field of another type that claims to read a
            // probe would show as UNKNOWN. The test below is for presence, so a reading of zero
            // counts.
            if constexpr (std::is_same_v<S, std::optional<double> RunRecord::*> ||
                          std::is_same_v<S, std::optional<std::int64_t> RunRecord::*>)
              if (run.*slot) v = static_cast<double>(*(run.*slot));
          },
          field.slot);
      any |= v.has_value();
      readings.push_back(v ? reading_text(p, *v) : std::string(UNKNOWN));
    }
    // One reading is enough to show the probe: with the first of two missing, the text has "not
    // known" before the arrow. With none, the probe is left out for this run.
    if (any) parts.push_back(fill_in(p.per_run, join(readings, " \u2192 ")));
  }
  return parts;
}

// Every warning a report has: its own version's and those it states, and
// what today's rules find beyond them.
std::vector<std::string> doubted_codes(const Audit& a) {
  // Includes the newer codes so that probes_text also looks for a cause when only today's rules
  // doubt the spread.
  std::vector<std::string> codes = a.codes;
  codes.insert(codes.end(), a.newer.begin(), a.newer.end());
  return codes;
}

std::string runs_text(const Report& r, const std::vector<std::string>& codes) {
  std::string out = "Runs (each in a fresh process)\n";
  out += "  run     CPU ms    wall ms   forced switches   steal ms\n";
  for (std::size_t i = 0; i < r.runs.size(); i++) {
    const RunRecord& c = r.runs[i];
    // The row takes 56 columns, matching the heading above, as long as the values fit their
    // widths. A wider value shifts the row, and snprintf would cut anything past the buffer, line
    // end included.
    char line[160];
    std::snprintf(line, sizeof line, "  %3zu %10s %10s %17s %10s\n", i + 1, grouped(c.msecs).c_str(),
                  grouped(c.wall_ms).c_str(), number(c.involuntary_switches).c_str(), number(c.steal_ms).c_str());
    out += line;
  }
  // Each run's conditions and its probes' readings, where the report has
  // them.
  for (std::size_t i = 0; i < r.runs.size(); i++) {
    const std::vector<std::string> parts = run_facts(r.runs[i], r.version);
    // A run without facts gets no line, but the others keep their numbers from the table, so the
    // list may go from run 1 to run 3.
    if (parts.empty()) continue;
    // Two spaces after the name, so that a wrapped line hangs under the
    // facts.
    out += "  run " + std::to_string(i + 1) + ":  " + join(parts) + "\n";
  }
  out += "  min " + grouped(r.summary.min) + " ms, median " + grouped(r.summary.median) + " ms, max " +
         grouped(r.summary.max) + " ms" + format_number(", spread %.3f", r.summary.spread) + "\n";
  out += "  speed " + grouped(std::llround(r.summary.calls_per_second)) + " search calls per second at the median\n";
  out += probes_text(r, codes);
  return out;
}

// Returns the first match, or null. The pointer leads into the caller's vector and is valid only
// until that vector changes or goes away.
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
      // The report's own message is outside text, so it is cut by shown, whereas kovel's message
      // above is printed at full length.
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
  // An older report can read "stable" above and still gain warnings here, since the two verdicts
  // apply different rules.
  if (older) {
    out += "Judged by today's rules: " + (a.newer.empty() ? std::string("nothing more\n") : "also " + count_text(a.newer.size()) + "\n");
    out += warnings_text(a.newer, a.implied, {});
    if (!a.not_known.empty())
      out += "Not known: " + join(a.not_known) + ": format " + std::to_string(r.version) +
             " has none of the facts these checks need; ask its sender to calibrate again with kovel " +
             build_facts().kovel_version + "\n";
  }
  // Joins both sets by code, the format's own first: own {A, B} and implied {B, C} give A, B, C,
  // with B as in own. Each cause is thus advised on once, and codes that only the report states
  // bring no advice.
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
  // Memory latency is appended to the machine's text to share its section; as an entry of its own
  // it would get a blank line before it.
  for (const std::string& section :
       {machine_text(r.machine) + latency_text(r.memory_latency, r.machine), build_text(r.build),
        runs_text(r, doubted_codes(a)), verdict_section(r, a)}) {
    out += '\n';
    out += section;
  }
  out += '\n';
  out += "Time limits, from the median of " + grouped(r.summary.median) + " ms\n";
  // The table is worked out again from the median, but interval_text reads the last entry of
  // r.limits once there are two runs, so such a report must carry at least one limit.
  return out + limitstext(r.summary.median) + interval_text(r) + "\n";
}
