/*
 * Judges a solver's run record against what the organiser granted and gives an ordered list of
 * findings, each passed, failed or noted. check_solver_run passes one Findings, which appends to
 * the result, through the checks of origin, CPU time, output lines, wall time and files. The limit
 * has to be settled before the CPU check and the line notes, which measure against it and are
 * skipped where there is none. A failure does not end the check: later steps still add their
 * findings, and the run complies when none of them is a failure.
 */
#include "kovel/report/solver_run_check.h"

#include <algorithm>
#include <cmath>

#include "kovel/report/audit.h"
#include "kovel/text/input.h"
#include "kovel/text/join.h"
#include "kovel/text/numbers.h"

// Notes do not count against a run, and an empty list complies too, so this means something only
// once check_solver_run has filled the findings.
bool SolverRunCheck::complies() const { return first_failure() == nullptr; }

// The pointer leads into `findings`: it is good only while this object lives and the list is not
// added to.
const RunFinding* SolverRunCheck::first_failure() const {
  const auto it =
      std::find_if(findings.begin(), findings.end(), [](const RunFinding& f) { return f.mark == Found::Fails; });
  return it == findings.end() ? nullptr : &*it;
}

// Both reasons can hold at once, and each gets its own entry; check_origin turns every entry into
// a failure.
std::vector<std::string> report_changed(const Report& report) {
  std::vector<std::string> out;
  const Audit a = audit(report);
  if (!a.unstated.empty())
    out.push_back("its warnings leave out " + join(a.unstated) +
                  ", which its own data imply: it was changed after kovel wrote it");
  if (const auto problem = label_problem(report.label, LABEL_MAX_BYTES))
    out.push_back("its label is one kovel would not write (" + problem->message +
                  "): it was written or changed by hand");
  return out;
}

namespace {

std::string secs(double v) { return grouped_hundredths(v) + " s"; }

// Holds a reference, so the SolverRunCheck must outlive it.
struct Findings {
  SolverRunCheck& check;
  void add(Found mark, std::string words) { check.findings.push_back({mark, std::move(words)}); }
  // The words are taken as they are, so the caller must choose them by the same condition it
  // passes here.
  void judge(bool passes, std::string words) { add(passes ? Found::Ok : Found::Fails, std::move(words)); }
};

// That it was made under the report, unchanged, on its machine, after it,
// and not forced.
void check_origin(const SolverRun& run, const RunGrant& g, Findings& f) {
  const Report& report = *g.report;
  // An absent digest equals no string, so a run made with --seconds falls through to the last
  // branch. g.report is dereferenced unchecked above: the caller must set it, though it is null by
  // default.
  if (run.limit.report_sha256 == g.report_sha256) f.add(Found::Ok, "made under this report");
  else if (run.limit.report_sha256) f.add(Found::Fails, "made under another report (its digest differs)");
  else f.add(Found::Fails, "made under no report: its limit was --seconds");
  for (const std::string& problem : report_changed(report)) f.add(Found::Fails, "the report is refused: " + problem);
  const std::vector<std::string> mismatches = machine_mismatches(report.machine, run.machine);
  f.judge(mismatches.empty(), mismatches.empty() ? "made on the calibrated machine (CPU, logical CPUs and memory agree)"
                                                 : "made on another machine: " + join(mismatches, "; "));
  if (run.forced) f.add(Found::Fails, "made with --force despite: " + join(run.mismatches, "; "));
  // Compared as text, which follows time only while both are written in one fixed-width form,
  // largest unit first. Equal times pass.
  if (run.started < report.started) f.add(Found::Fails, "made before the calibration (" + run.started + ")");
}

// The limit the organiser granted for the run's nurses: its receipt's, its
// own seconds, or else the report's own.
HeldTo granted_limit(const SolverRun& run, const RunGrant& g, Findings& f) {
  // The first source that applies wins: the organiser's seconds, then the receipt, then the
  // report. Each return without seconds adds a failure first, so the caller can skip the CPU check
  // without letting the run pass.
  const SolverLimit& l = run.limit;
  // Comes before the receipt's problem and the missing nurses, so the organiser's own seconds
  // settle the limit even where either of those would fail the run.
  if (g.seconds) return {g.seconds, "the organiser's (--seconds)"};
  if (g.receipt_problem) {
    f.add(Found::Fails, "no limit granted: " + *g.receipt_problem);
    return {std::nullopt, ""};
  }
  if (!l.nurses) {
    f.add(Found::Fails, "the record names no nurses (its limit was --seconds " + secs(l.cpu) +
                           "): give check-run --seconds S, the organiser's own limit");
    return {std::nullopt, ""};
  }
  if (g.receipt) {
    // Holds either the seconds or the reason there are none; the reason becomes the failure's
    // words.
    const std::variant<double, std::string> granted = granted_seconds(*g.receipt, *g.report, *l.nurses);
    if (const std::string* problem = std::get_if<std::string>(&granted)) {
      f.add(Found::Fails, "no limit granted: " + *problem);
      return {std::nullopt, ""};
    }
    return {std::get<double>(granted), "the receipt's"};
  }
  const auto it = std::find_if(g.report->limits.begin(), g.report->limits.end(),
                               [&](const Limit& r) { return r.nurses == *l.nurses; });
  if (it == g.report->limits.end()) {
    f.add(Found::Fails, "the report has no limit for " + std::to_string(*l.nurses) + " nurses");
    return {std::nullopt, ""};
  }
  // Only a limit said to come from the report must match it. With 60 s in the report, a record of
  // 60.004 s agrees and one of 60.01 s fails. The report's figure is returned either way, so the
  // CPU time is still judged by it.
  if (l.source == LimitSource::Report && std::abs(it->seconds - l.cpu) > LIMIT_SAME)
    f.add(Found::Fails, "the record's limit (" + secs(l.cpu) + ") is not the report's (" + secs(it->seconds) + ")");
  return {it->seconds, "the report's"};
}

// The run's CPU time at its end against the limit, whatever ended it, and
// the limit it ran under against the one granted.
void check_cpu(const SolverRun& run, const HeldTo& held, Findings& f) {
  // held.seconds must be set; check_solver_run sees to that before the call.
  const double cpu = run.used.cpu(), limit = *held.seconds;
  const bool stopped = run.end.stopped_by == StopCause::CpuLimit;
  // The CPU time it used decides; the limit it ran under is told.
  if (std::abs(run.limit.cpu - limit) > LIMIT_SAME)
    f.add(Found::Note, "run under a limit of " + secs(run.limit.cpu) + ", " +
                           (run.limit.cpu > limit ? "more" : "less") + " than " + held.whose + " " + secs(limit));
  // For a limit of 60 s, a run that ends at 60.08 s passes and one at 60.2 s fails. Whether kovel
  // stopped it changes only the words.
  if (cpu <= limit + RUN_CPU_TOLERANCE) {
    // A record without the CPU time at the stop falls back to the final CPU time.
    const std::string at = stopped ? ", stopped by kovel at " + secs(run.used.cpu_at_stop.value_or(cpu)) : "";
    f.add(Found::Ok,
          std::string(stopped ? "held to " : "within ") + held.whose + " CPU limit: " + secs(cpu) + " of " + secs(limit) + at);
  } else {
    f.add(Found::Fails, "beyond " + held.whose + " CPU limit: " + secs(cpu) + " of " + secs(limit) + ", more than the " +
                           secs(RUN_CPU_TOLERANCE) + " a run may end past it" +
                           (stopped ? " (asked to end at " + secs(run.used.cpu_at_stop.value_or(cpu)) + ")" : ""));
  }
}

// Which lines came after the limit, and the last within it: the solution
// an organiser may take.
void note_lines(const SolverRun& run, double limit, Findings& f) {
  // No tolerance here, unlike check_cpu: under a 60 s limit a run that ends at 60.08 s passes, yet
  // a line at 60.05 s is noted as late. A wall limit, where the run had one, must be met as well.
  const auto within = [&](const LineAt& l) { return l.cpu <= limit && (!run.limit.wall || l.wall <= *run.limit.wall); };
  // Finds the first late line and takes all from there on as late, which relies on the lines being
  // in the order they appeared.
  const auto after = std::find_if_not(run.lines.begin(), run.lines.end(), within);
  const std::size_t in = static_cast<std::size_t>(after - run.lines.begin());
  if (after == run.lines.end()) {
    // Every timed line was within the limit, but nothing tells when the untimed ones came, so they
    // are not called late.
    if (run.lines_untimed > 0)
      f.add(Found::Note, "the lines after the first " + grouped(std::int64_t(in)) + " were counted, not timed");
    return;
  }
  std::string words = "lines " + grouped(std::int64_t(in + 1)) + " to " +
                      grouped(std::int64_t(run.lines.size() + run.lines_untimed)) + " came after the limit (line " +
                      grouped(std::int64_t(in + 1)) + " at " + secs(after->cpu) + " of CPU); ";
  // Keeps in - 1 below from wrapping round, as `in` is unsigned.
  if (in == 0) words += "no line came within it";
  else
    words += "the last within it is line " + grouped(std::int64_t(in)) + ", at " + secs(run.lines[in - 1].cpu) +
             " of CPU, " + secs(run.lines[in - 1].wall) + " wall";
  f.add(Found::Note, words);
}

// Judged by the wall limit in the record itself, as RunGrant carries none; a run without one gets
// no finding.
void check_wall(const SolverRun& run, Findings& f) {
  if (!run.limit.wall) return;
  const double wall = run.used.wall, limit = *run.limit.wall;
  const bool kept = wall <= limit + RUN_WALL_TOLERANCE, stopped = run.end.stopped_by == StopCause::WallLimit;
  // Being over the limit comes before being stopped: under 120 s, a stopped run that ends at
  // 120.05 s is "held to" it, and one at 120.2 s is "beyond" it.
  const char* how = !kept ? "beyond" : stopped ? "held to" : "within";
  f.judge(kept, std::string(how) + " the wall limit: " + secs(wall) + " of " + secs(limit));
}

// The files it was given and the output it wrote.
void check_files(const SolverRun& run, const RunGrant& g, Findings& f) {
  if (!g.instance_sha256.empty()) {
    // One file with a published digest is enough; other files on the command line are not held
    // against the run.
    const bool on_it = std::any_of(run.files.begin(), run.files.end(), [&](const NamedFile& file) {
      return std::find(g.instance_sha256.begin(), g.instance_sha256.end(), file.sha256) != g.instance_sha256.end();
    });
    f.judge(on_it, on_it ? "made on the published instance"
                         : "not made on the published instance: no file on its command line has its digest");
  }
  if (g.output_sha256) {
    // With a solution to compare, a missing digest fails the run, since nothing ties that solution
    // to it.
    if (!run.output.stdout_sha256)
      f.add(Found::Fails, "the record holds no digest of the solver's standard output to hold the solution to");
    else
      f.judge(*run.output.stdout_sha256 == *g.output_sha256,
              *run.output.stdout_sha256 == *g.output_sha256
                  ? "the solution sent is the run's standard output"
                  : "the solution sent is not the run's standard output (their digests differ)");
  }
}

}  // namespace

// The order of the steps is the order of the findings, so it also decides which failure
// first_failure gives.
SolverRunCheck check_solver_run(const SolverRun& run, const RunGrant& g) {
  SolverRunCheck c;
  Findings f{c};
  check_origin(run, g, f);
  const HeldTo held = granted_limit(run, g, f);
  // Without a limit, granted_limit has already recorded the failure.
  if (held.seconds) {
    check_cpu(run, held, f);
    note_lines(run, *held.seconds, f);
  }
  check_wall(run, f);
  if (run.end.stopped_by == StopCause::MemoryLimit) f.add(Found::Ok, "stopped by its own memory limit");
  if (run.end.stopped_by == StopCause::Interrupted) f.add(Found::Fails, "interrupted before it ended by itself");
  check_files(run, g, f);
  // The enumerator's value is the index into the text table, so the two must keep the same order.
  if (run.counting_misses != CountingMisses::Nothing)
    f.add(Found::Note, std::string("counted by ") + word_of(run.counting) + ", which can miss " +
                           COUNTING_MISSES_TEXT[static_cast<std::size_t>(run.counting_misses)]);
  // The same three conditions under which granted_limit turns to the report.
  if (!g.receipt && !g.receipt_problem && !g.seconds)
    f.add(Found::Note, "checked against the report's own limit only: give --receipt FILE (the organiser's copy) or "
                      "--seconds S to check the limit the organiser granted");
  // Added to every result, whatever the outcome, so the list is never empty.
  f.add(Found::Note, "what a record cannot prove: it is the contestant's own, written by their kovel on their machine; "
                    "a referee's run of the solver is what proves a time");
  return c;
}
