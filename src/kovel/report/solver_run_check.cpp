#include "kovel/report/solver_run_check.h"

#include <algorithm>
#include <cmath>

#include "kovel/text/join.h"
#include "kovel/text/numbers.h"

bool SolverRunCheck::complies() const {
  return std::all_of(findings.begin(), findings.end(), [](const RunFinding& f) { return f.passes; });
}

namespace {

std::string two_places(double v) { return format_number("%.2f", v); }

}  // namespace

SolverRunCheck check_solver_run(const SolverRun& run, const Report& report, const std::string& report_sha256,
                                const std::optional<std::string>& instance_sha256) {
  SolverRunCheck c;
  const auto add = [&](bool passes, std::string words) { c.findings.push_back({passes, std::move(words)}); };
  const SolverLimit& l = run.limit;
  if (l.report_sha256 == report_sha256) {
    add(true, "made under this report");
  } else {
    add(false, l.report_sha256 ? "made under another report (its digest differs)"
                               : "made under no report: its limit was the organiser's seconds");
  }
  const std::vector<std::string> mismatches = machine_mismatches(report.machine, run.machine);
  if (mismatches.empty()) {
    add(true, "made on the calibrated machine (CPU, logical CPUs and memory agree)");
  } else {
    add(false, "made on another machine: " + join(mismatches, "; "));
  }
  if (run.forced) add(false, "made with --force despite: " + join(run.mismatches, "; "));
  if (run.started < report.started) add(false, "made before the calibration (" + run.started + ")");

  // The limit: the report's own for the run's nurses, unless the record
  // says an organiser granted another (a receipt or their own seconds).
  double limit = l.cpu;
  if (l.source == LimitSource::Report && l.nurses) {
    const auto it = std::find_if(report.limits.begin(), report.limits.end(),
                                 [&](const Limit& r) { return r.nurses == *l.nurses; });
    if (it == report.limits.end()) {
      add(false, "the report has no limit for " + std::to_string(*l.nurses) + " nurses");
    } else {
      limit = it->seconds;
      if (std::abs(limit - l.cpu) > 0.005)
        add(false, "the record's limit (" + two_places(l.cpu) + " s) is not the report's (" + two_places(limit) +
                       " s)");
    }
  }
  // A run the limit stopped kept to it: kovel asked it to end the moment
  // its reading reached the limit (a reading is late by at most a few
  // hundredths of a second), and what it printed after does not count. One
  // asked later, or one past the limit that nothing stopped, did not.
  const double cpu = run.used.cpu();
  const std::string whose = l.source == LimitSource::Report    ? "the report's"
                            : l.source == LimitSource::Receipt ? "the receipt's"
                                                               : "the organiser's (--seconds)";
  const std::optional<StopCause> stop = run.end.stopped_by;
  if (stop == StopCause::CpuLimit) {
    const double asked = run.used.cpu_at_stop.value_or(cpu);
    add(asked <= limit + STOP_LATE_SECONDS,
        (asked <= limit + STOP_LATE_SECONDS ? "held to " : "asked to end late, past ") + whose +
            " CPU limit: asked to end at " + two_places(asked) + " s of " + two_places(limit) + " s (" +
            two_places(cpu) + " s by its end)");
  } else if (cpu <= limit) {
    add(true, "within " + whose + " CPU limit: " + two_places(cpu) + " s of " + two_places(limit) + " s");
  } else {
    add(false, "beyond " + whose + " CPU limit: " + two_places(cpu) + " s of " + two_places(limit) + " s");
  }
  if (l.wall) {
    if (stop == StopCause::WallLimit) {
      add(true, "held to the wall limit of " + two_places(*l.wall) + " s");
    } else if (run.used.wall <= *l.wall) {
      add(true, "within the wall limit: " + two_places(run.used.wall) + " s of " + two_places(*l.wall) + " s");
    } else {
      add(false, "beyond the wall limit: " + two_places(run.used.wall) + " s of " + two_places(*l.wall) + " s");
    }
  }
  if (stop == StopCause::MemoryLimit) add(true, "stopped by its own memory limit");
  if (stop == StopCause::Interrupted) add(false, "interrupted before it ended by itself");
  if (instance_sha256) {
    const bool on_it = std::any_of(run.files.begin(), run.files.end(),
                                   [&](const NamedFile& f) { return f.sha256 == *instance_sha256; });
    add(on_it, on_it ? "made on the published instance" : "not made on the published instance: no file on its "
                                                           "command line has the instance's digest");
  }
  return c;
}
