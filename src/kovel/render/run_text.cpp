#include "kovel/render/run_text.h"

#include <algorithm>
#include <cstdio>

#include "kovel/io/messages.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"
#include "platform/system.h"

namespace {

std::string secs(double s) { return grouped_hundredths(s) + " s"; }

std::string mib(std::uint64_t bytes) { return grouped(static_cast<std::int64_t>((bytes + (1 << 19)) >> 20)) + " MiB"; }

// How the solver ended, in words.
std::string ending(const SolverRun& r) {
  std::string out;
  switch (r.end.how) {
    case Ending::Exited: out = "exited with status " + std::to_string(r.end.status.value_or(0)); break;
    case Ending::Signalled:
      out = "was ended by signal " + std::to_string(r.end.signal.value_or(0)) + " (" +
            printable(platform::signal_text(r.end.signal.value_or(0))) + ")";
      break;
    case Ending::ExitCode: {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(r.end.exit_code.value_or(0)));
      out = std::string("ended with exit code ") + code;
      break;
    }
    case Ending::Unknown: out = "ended"; break;
  }
  if (!r.end.stopped_by) return out;
  switch (*r.end.stopped_by) {
    case StopCause::CpuLimit: return "reached its CPU limit and " + out;
    case StopCause::WallLimit: return "reached its wall limit and " + out;
    case StopCause::MemoryLimit: return "went over its memory limit and " + out;
    case StopCause::Interrupted: return "was interrupted and " + out;
  }
  return out;
}

std::string limit_words(const SolverRun& r) {
  switch (r.limit.source) {
    case LimitSource::Report:
      return secs(r.limit.cpu) + ", the report's for " + std::to_string(r.limit.nurses.value_or(0)) + " nurses";
    case LimitSource::Receipt:
      return secs(r.limit.cpu) + ", granted by the organiser's receipt for " + std::to_string(r.limit.nurses.value_or(0)) +
             " nurses";
    case LimitSource::Seconds: return secs(r.limit.cpu) + ", given as --seconds";
  }
  return secs(r.limit.cpu);
}

}  // namespace

std::string run_summary(const SolverRun& r, const std::optional<std::string>& record) {
  std::string out = "run: " + secs(r.used.cpu()) + " of CPU of a limit of " + secs(r.limit.cpu) + ", " +
                    secs(r.used.wall) + " wall; the solver " + ending(r);
  if (r.end.killed) out += "; processes that did not end when asked were killed";
  if (r.end.left_behind > 0) out += "; " + std::to_string(r.end.left_behind) + " process(es) it left running were ended";
  if (r.end.output_lost) out += "; its output could not all be passed on";
  out += record ? "; record: " + shown_path(*record) : "; no record kept (--record FILE keeps one)";
  return out;
}

std::string solver_run_text(const std::string& file, const SolverRun& r) {
  std::string out = "Run record " + shown_path(file) + "\n\n";
  out += "Command:";
  for (const std::string& a : r.command) {
    out += ' ';
    out += printable(a, Shown::Utf8);
  }
  out += "\n";
  for (const NamedFile& f : r.files) out += "  " + printable(f.path, Shown::Utf8) + "  sha256 " + printable(f.sha256) + "\n";
  out += "Started " + printable(r.started) + ", ended " + printable(r.ended) + ".\n\n";
  out += "Limit: " + limit_words(r);
  if (r.limit.cpu_low && r.limit.cpu_high) out += " (from " + secs(*r.limit.cpu_low) + " to " + secs(*r.limit.cpu_high) + " by the interval)";
  out += "\n";
  if (r.limit.report_file)
    out += "  under the report " + printable(*r.limit.report_file, Shown::Utf8) + " of \"" +
           printable(r.limit.report_label.value_or(""), Shown::Utf8) + "\", calibrated " +
           printable(r.limit.report_started.value_or("?")) + "\n  report sha256 " + printable(r.limit.report_sha256.value_or("")) +
           "\n";
  if (r.limit.wall) out += "  and a wall limit of " + secs(*r.limit.wall) + "\n";
  if (r.limit.memory) out += "  and a memory limit of " + mib(*r.limit.memory) + "\n";
  out += "  ended, at a limit, by a request to terminate and a kill " + format_number("%g", r.limit.grace) + " s later\n";
  out += "Machine: " + printable(r.machine.cpu_model.value_or("CPU unknown"), Shown::Utf8) + ", " +
         (r.machine.logical_cpus ? std::to_string(*r.machine.logical_cpus) : std::string("?")) + " logical CPUs" +
         (r.machine.memory_bytes ? ", " + mib(*r.machine.memory_bytes) : std::string()) + "\n";
  for (const std::string& m : r.mismatches) out += "  differs from the report's: " + printable(m, Shown::Utf8) + "\n";
  if (r.forced) out += "  run with --force despite that\n";
  out += "\nThe solver " + ending(r) + ".\n";
  out += "Used: " + secs(r.used.cpu()) + " of CPU (" + secs(r.used.user) + " user, " + secs(r.used.system) + " system), " +
         secs(r.used.wall) + " wall";
  if (r.used.peak_memory) out += ", at most " + mib(*r.used.peak_memory) + " resident";
  out += ".\n";
  if (r.used.cpu_at_stop) out += "It was asked to terminate at " + secs(*r.used.cpu_at_stop) + " of CPU.\n";
  if (r.end.killed) out += "Some process outlived the grace period and was killed.\n";
  if (r.end.left_behind > 0) out += std::to_string(r.end.left_behind) + " process(es) still running when the solver ended were ended with it.\n";
  out += std::string("Counted by ") + word_of(r.counting) + (r.counting_note.empty() ? "" : " (" + printable(r.counting_note) + ")") +
         "; the watcher itself used " + secs(r.used.watcher_cpu) + " of CPU, not charged to the solver.\n";
  if (!r.load.empty()) {
    double most = 0;
    for (const LoadSample& s : r.load) most = std::max(most, s.others_busy.value_or(0));
    out += "Other programs kept at most " + percent_text(most) + " of the other CPUs' time busy (" +
           std::to_string(r.load.size()) + " samples).\n";
  }
  const std::size_t lines = r.lines.size() + static_cast<std::size_t>(r.lines_untimed);
  std::size_t within = 0;
  for (const LineAt& l : r.lines)
    if (l.cpu <= r.limit.cpu && (!r.limit.wall || l.wall <= *r.limit.wall)) within++;
  out += "Output: " + std::to_string(lines) + " line(s) on standard output, " + std::to_string(within) +
         " of them within the limit";
  if (!r.lines.empty())
    out += "; the last at " + secs(r.lines.back().cpu) + " of CPU, " + secs(r.lines.back().wall) + " wall";
  out += ".\n";
  if (r.lines_untimed > 0) out += "Lines after the first " + grouped(static_cast<std::int64_t>(r.lines.size())) + " were counted, not timed.\n";
  if (r.end.output_lost) out += "The output could not all be passed on.\n";
  return out;
}

std::string check_run_text(const SolverRunCheck& check, const std::string& record, const std::string& report) {
  std::string out;
  for (const RunFinding& f : check.findings) out += std::string(f.passes ? "  ok    " : "  FAILS ") + printable(f.words, Shown::Utf8) + "\n";
  out = shown_path(record) + (check.complies() ? " complies" : " does not comply") + " with " + shown_path(report) + ":\n" + out;
  return out;
}
