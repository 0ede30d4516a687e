/*
 * Runs a solver under limits and records what happened; the report and digest readers at the end
 * serve other callers too. run_solver fills one SolverRun in steps: the machine, the limit from
 * take_report or the given seconds, the digests of the files the command names, and then what
 * watch_solver measured, which fill_end copies in. The limit and the record's path are settled
 * before the solver starts, so a refusal costs no run. receipt_limit, judge_report, take_report
 * and load_report say themselves why they refuse, so their callers only pass the failure on.
 */
#include "kovel/commands/run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "driver/benchmark_definition.h"
#include "kovel/io/made_file.h"
#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/measure/child_run.h"
#include "kovel/render/run_text.h"
#include "kovel/report/json_reader.h"
#include "kovel/report/read.h"
#include "kovel/report/receipt.h"
#include "kovel/report/solver_run.h"
#include "kovel/report/solver_run_check.h"
#include "kovel/report/write.h"
#include "kovel/text/escape.h"
#include "kovel/text/join.h"
#include "kovel/text/numbers.h"
#include "kovel/text/sha256.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/watch.h"

namespace {

// How often the other programs' load is sampled while the solver runs.
constexpr double LOAD_SAMPLE_SECONDS = 5;

// The first entry for the count wins; nothing means the report has no limit for it, which
// take_report turns into a usage error.
std::optional<Limit> limit_for(const Report& report, int nurses) {
  for (const Limit& l : report.limits)
    if (l.nurses == nurses) return l;
  return std::nullopt;
}


// The limit an organiser's receipt grants the report's machine for
// `nurses`; nothing after saying why there is none.
std::optional<double> receipt_limit(const std::string& path, const Report& report, int nurses) {
  const platform::FileText f = platform::read_regular(path, RECEIPT_MAX_BYTES);
  if (!f.text) {
    complain("--receipt: " + shown_path(path) + ": " + read_error_message(*f.error, RECEIPT_MAX_BYTES));
    return std::nullopt;
  }
  const std::variant<Receipt, std::string> receipt = read_receipt(*f.text);
  // Holds either the seconds or the reason there are none, so an unreadable receipt and one that
  // grants this report nothing end in the same message below.
  const std::variant<double, std::string> granted =
      std::holds_alternative<Receipt>(receipt) ? granted_seconds(std::get<Receipt>(receipt), report, nurses)
                                               : std::get<std::string>(receipt);
  if (const std::string* problem = std::get_if<std::string>(&granted)) {
    complain("--receipt: " + shown_path(path) + ": " + *problem);
    return std::nullopt;
  }
  return std::get<double>(granted);
}

// The arguments that name a file (the whole argument, or what follows an
// "=" in it), each with its digest, taken as the file streams.
std::vector<NamedFile> named_files(const std::vector<std::string>& command) {
  // An argument such as --in=a.txt is tried whole and as a.txt. Only the first "=" splits, so
  // x=a=b yields a=b as its second candidate.
  std::vector<NamedFile> out;
  for (const std::string& arg : command) {
    std::vector<std::string> candidates = {arg};
    if (const std::size_t eq = arg.find('='); eq != std::string::npos && eq + 1 < arg.size())
      candidates.push_back(arg.substr(eq + 1));
    for (const std::string& path : candidates) {
      // A path already recorded is not read again, so a file named twice appears once, at its
      // first place in the command.
      if (path.empty() || std::any_of(out.begin(), out.end(), [&](const NamedFile& f) { return f.path == path; }))
        continue;
      Sha256 digest;
      // read_pieces returns an error or nothing. An argument that cannot be read as a file is left
      // out without a word, since options and plain values come through here as well.
      if (!platform::read_pieces(path, UINT64_MAX, true, [&](std::string_view piece) { digest.add(piece); }))
        out.push_back({path, digest.hex()});
    }
  }
  return out;
}

// Counts completed days: 30.7 gives 30, where %.0f alone would round it to 31.
std::string whole_days(double days) { return format_number("%.0f", std::floor(days)); }

// The status kovel run ends with for a run that started: the solver's own,
// the limit's, or that of the signal that ended it, as a shell gives it.
int status_of(const platform::WatchEnd& w) {
  // Why the watcher stopped the run goes before how the process ended. A solver killed at its
  // limit by signal 9 gives 124 here, not 137; an interrupt by signal 2 gives 130.
  switch (w.stop) {
    case platform::Stop::CpuLimit:
    case platform::Stop::WallLimit:
    case platform::Stop::MemoryLimit: return EXIT_LIMIT;
    case platform::Stop::Interrupted: return 128 + w.interrupt_signal;
    case platform::Stop::None: break;
  }
  switch (w.end.how) {
    case platform::ChildEnd::How::Exited: return w.end.status;
    case platform::ChildEnd::How::Signalled: return 128 + w.end.signal;
    // A nonzero exit code is not passed on as it is but becomes EXIT_FAILED; the code itself is
    // kept in the record by end_of.
    case platform::ChildEnd::How::ExitCode: return w.end.exit_code == 0 ? 0 : EXIT_FAILED;
    case platform::ChildEnd::How::NotStarted:
    case platform::ChildEnd::How::Unknown: break;
  }
  return EXIT_FAILED;
}

// Nothing stands for a run that no limit or interrupt stopped. The switch has no default, so a
// compiler that warns of unhandled enumerators points here when one is added; the last return
// serves only a value outside the enum.
std::optional<StopCause> stop_cause(platform::Stop stop) {
  switch (stop) {
    case platform::Stop::None: return std::nullopt;
    case platform::Stop::CpuLimit: return StopCause::CpuLimit;
    case platform::Stop::WallLimit: return StopCause::WallLimit;
    case platform::Stop::MemoryLimit: return StopCause::MemoryLimit;
    case platform::Stop::Interrupted: return StopCause::Interrupted;
  }
  return std::nullopt;
}

// Names the watcher's way of counting in the record's own terms. fill_counting uses it twice, for
// the main count and for the one it was checked against.
Counting counting_of(platform::Accounting a) {
  switch (a) {
    case platform::Accounting::Cgroup: return Counting::Cgroup;
    case platform::Accounting::DelegatedCgroup: return Counting::DelegatedCgroup;
    case platform::Accounting::CgroupV1: return Counting::CgroupV1;
    case platform::Accounting::ProcessTree: return Counting::ProcessTree;
    case platform::Accounting::TaskClock: return Counting::TaskClock;
    case platform::Accounting::JobObject: return Counting::JobObject;
    case platform::Accounting::WallTime: return Counting::WallTime;
  }
  return Counting::ProcessTree;
}

// Only the field that fits the ending is set: status, signal or exit_code. The others keep their
// defaults. run_solver returns before this for a solver that never started.
SolverEnd end_of(const platform::WatchEnd& w) {
  SolverEnd e;
  switch (w.end.how) {
    case platform::ChildEnd::How::Exited:
      e.how = Ending::Exited;
      e.status = w.end.status;
      break;
    case platform::ChildEnd::How::Signalled:
      e.how = Ending::Signalled;
      e.signal = w.end.signal;
      break;
    case platform::ChildEnd::How::ExitCode:
      e.how = Ending::ExitCode;
      e.exit_code = w.end.exit_code;
      break;
    case platform::ChildEnd::How::NotStarted:
    case platform::ChildEnd::How::Unknown: e.how = Ending::Unknown; break;
  }
  e.stopped_by = stop_cause(w.stop);
  e.killed = w.killed;
  e.left_behind = w.left_behind;
  e.output_lost = w.output_lost;
  return e;
}

// Translates the one kind of CPU time that the chosen way of counting may not see; a value outside
// the enum reads as Nothing.
CountingMisses misses_of(platform::Misses m) {
  switch (m) {
    case platform::Misses::Nothing: return CountingMisses::Nothing;
    case platform::Misses::LeavingTheCgroup: return CountingMisses::LeavingTheCgroup;
    case platform::Misses::EndingInTheKernel: return CountingMisses::EndingInTheKernel;
    case platform::Misses::ReapedUnwaited: return CountingMisses::ReapedUnwaited;
    case platform::Misses::NotCpuTime: return CountingMisses::NotCpuTime;
  }
  return CountingMisses::Nothing;
}

// How the watcher counted, and what that way can miss.
void fill_counting(SolverRun& r, const platform::WatchEnd& w) {
  r.counting = counting_of(w.accounting);
  r.counting_note = passed_over_text(w.passed_over);
  r.counting_misses = misses_of(w.misses);
  // A second count is there only when the watcher made one; otherwise checked_by and checked_more
  // stay as they were.
  if (w.checked) {
    r.checked_by = counting_of(w.checked->way);
    r.checked_more = w.checked->more;
  }
}

// The output's lines, each stream's apart and the order of both, its
// bytes and whether each stream was passed on.
void fill_output(SolverRun& r, const platform::WatchEnd& w) {
  for (const platform::LineTime& l : w.lines) {
    const bool out = l.stream == platform::Stream::Out;
    (out ? r.lines : r.error_lines).push_back({l.cpu, l.wall});
    // One letter for each line, in the order of both streams. Output, error, output gives "oeo",
    // with two entries in lines and one in error_lines, so the string's length equals the two
    // lists' sizes together and lets a reader interleave them again.
    r.line_streams += out ? 'o' : 'e';
  }
  r.lines_untimed = w.lines_untimed;
  r.error_lines_untimed = w.error_lines_untimed;
  r.output.stdout_bytes = w.out_bytes;
  r.output.stderr_bytes = w.err_bytes;
  r.output.stdout_lost = w.out_lost;
  r.output.stderr_lost = w.err_lost;
  r.output.terminal = w.terminal;
}

// What the watcher saw, into the record.
void fill_end(SolverRun& r, const platform::WatchEnd& w) {
  fill_counting(r, w);
  // Filled by position, so the order here must match the order of the fields; two swapped times
  // would still compile.
  r.used = {w.user, w.system, w.wall, w.stop_cpu, w.stop_wall, w.peak_memory, w.watcher_cpu, w.memory_held};
  // Replaces the whole of r.end, so it must come before the two terminal fields below or it would
  // wipe them.
  r.end = end_of(w);
  r.end.terminal_stops = static_cast<std::uint64_t>(w.terminal_stops);
  r.end.terminal_stopped = w.terminal_stopped;
  fill_output(r, w);
}

// Why a run could not start, in words.
std::string not_started_text(const platform::WatchEnd& w, const std::string& program) {
  // Steps with a cause of their own get their own sentence; preparing, starting and placing in the
  // job share the last one, which gives the system's reason.
  switch (w.end.step) {
    case platform::ChildStep::FindProgram: return shown_path(program) + ": no such program";
    case platform::ChildStep::Pipe: return "the solver's output cannot be passed on: " + system_reason(w.end.code);
    case platform::ChildStep::JobObject: return "no Job Object can hold the solver: " + system_reason(w.end.code);
    case platform::ChildStep::Count: return no_count_text(w.passed_over);
    case platform::ChildStep::Prepare:
    case platform::ChildStep::Start:
    case platform::ChildStep::PlaceInJob: break;
  }
  return shown_path(program) + " cannot be started: " + system_reason(w.end.code);
}

// The report's machine and age against this one's: refused (its status)
// unless forced, and what differed recorded.
std::optional<int> judge_report(const RunOptions& o, const Report& report, SolverRun& r) {
  // Three checks in turn: what changed in the report, the machine, the age. Without --force the
  // first that fails ends the run; with it each difference is added to r.mismatches and the next
  // check still happens. r.machine must be filled before this is called.
  const std::vector<std::string> changed = report_changed(report);
  if (!changed.empty() && !o.force) {
    complain(shown_path(*o.report) + " is refused, as compare refuses it: " + join(changed, "; ") +
             ". Calibrate again, or give --force to run anyway and record it");
    return EXIT_FAILED;
  }
  for (const std::string& c : changed) r.mismatches.push_back("the report: " + c);
  const std::vector<std::string> machine = machine_mismatches(report.machine, r.machine);
  if (!machine.empty() && !o.force) {
    complain(shown_path(*o.report) + " is the report of another machine; " + join(machine, "; ") +
             ". Calibrate this machine (kovel calibrate), or give --force to run anyway and record it");
    return EXIT_FAILED;
  }
  r.mismatches.insert(r.mismatches.end(), machine.begin(), machine.end());
  const std::optional<std::int64_t> started = iso_seconds(report.started);
  const double age_days = started ? double(std::time(nullptr) - *started) / 86400 : 0;
  // Only more than the limit refuses: at a maximum of 30, an age of 2592000 seconds is exactly 30
  // days and passes.
  if (age_days > o.max_age_days && !o.force) {
    complain(shown_path(*o.report) + " was calibrated " + report.started + ", " + whole_days(age_days) +
             " days ago, more than --max-age " + format_number("%g", o.max_age_days) +
             ". Calibrate again, or give --force to run anyway and record it");
    return EXIT_FAILED;
  }
  // An age over the limit gets this far only under --force, as the check above has returned
  // otherwise.
  if (age_days > o.max_age_days)
    r.mismatches.push_back("calibrated " + whole_days(age_days) + " days before the run, more than --max-age " +
                           format_number("%g", o.max_age_days));
  // Tells that --force made a difference: given where nothing differed, it leaves this false.
  r.forced = o.force && !r.mismatches.empty();
  return std::nullopt;
}

// The limit from the report (its limit for the nurses, or the receipt's
// for them), its facts into the record; the status where it cannot be.
std::optional<int> take_report(const RunOptions& o, SolverRun& r, std::vector<std::string>& inputs) {
  // inputs collects the paths read here, which run_solver passes to replace_problem before it
  // accepts a place for the record.
  inputs.push_back(*o.report);
  const std::optional<LoadedReport> loaded = load_report(*o.report, "");
  if (!loaded) return EXIT_FAILED;
  const Report& report = loaded->report;
  r.limit.report_file = *o.report;
  r.limit.report_sha256 = loaded->sha256;
  r.limit.report_label = report.label;
  r.limit.report_started = report.started;
  // The report's facts are in r by now, and it is judged before a limit is taken from it.
  if (const auto refused = judge_report(o, report, r)) return refused;
  // Without a nurse count the report is still judged and recorded but sets no CPU limit; one can
  // then come from o.seconds.
  if (!o.nurses) return std::nullopt;
  r.limit.nurses = o.nurses;
  const std::optional<Limit> limit = limit_for(report, *o.nurses);
  if (!limit) {
    complain("--nurses: the report has no limit for " + std::to_string(*o.nurses) + " nurses (it has " +
             nurse_counts_text() + ")" + help_hint("run"));
    return EXIT_USAGE;
  }
  r.limit.source = LimitSource::Report;
  r.limit.cpu = limit->seconds;
  // A version 1 report gives the limit alone, so its low and high ends stay unset.
  if (report.version > 1) {
    r.limit.cpu_low = limit->low;
    r.limit.cpu_high = limit->high;
  }
  // Reached only when the report has a limit of its own for these nurses; the receipt then
  // replaces that figure and becomes the source.
  if (o.receipt) {
    inputs.push_back(*o.receipt);
    const std::optional<double> granted = receipt_limit(*o.receipt, report, *o.nurses);
    if (!granted) return EXIT_FAILED;
    r.limit.source = LimitSource::Receipt;
    r.limit.cpu = *granted;
  }
  return std::nullopt;
}

// The solver run under the watcher, with the other programs' load sampled
// as calibrate measures it: all CPUs' busy time less the solver's own, over
// all CPUs' time less the solver's.
platform::WatchEnd watch_solver(const RunOptions& o, SolverRun& r) {
  // The first reading is taken before the solver starts, so the first sample has something to be
  // compared with.
  std::optional<platform::CpuTimes> last_times = platform::read_cpu_times();
  double last_sample = 0, last_cpu = 0;
  // This callback and the one for bytes refer to locals of this function, so neither may be called
  // once it has returned.
  const platform::WatchTick tick = [&](double wall, double cpu) {
    // Samples lie at least five seconds apart, not on a fixed beat: a tick at 4.9 is passed over,
    // one at 5.1 is taken, and the next comes no earlier than 10.1.
    if (wall - last_sample < LOAD_SAMPLE_SECONDS) return;
    const std::optional<platform::CpuTimes> now = platform::read_cpu_times();
    // The solver's own CPU time since the last sample: from 10.0 to 12.5 seconds gives 2500 ms. A
    // count that falls back is held at 0, as converting a negative double to an unsigned type is
    // undefined.
    const auto own_ms = static_cast<std::uint64_t>(std::max(0.0, cpu - last_cpu) * 1000);
    std::optional<double> share;
    if (last_times && now)
      share = others_busy_of_all(*last_times, *now, own_ms, static_cast<std::int64_t>(own_ms));
    // The sample is kept even without a share, so a gap in the readings shows in the record.
    r.load.push_back({wall, share});
    // A failed reading is stored too, so it costs this sample's share and the next one's.
    last_times = now;
    last_sample = wall;
    last_cpu = cpu;
  };
  platform::WatchLimits limits;
  limits.cpu_seconds = r.limit.cpu;
  limits.wall_seconds = o.wall;
  limits.memory_bytes = o.memory;
  limits.grace_seconds = o.grace;
  limits.ways = o.use_cgroup ? platform::WatchLimits::Ways::Any : platform::WatchLimits::Ways::NoCgroup;
  limits.terminal = o.terminal.value_or(platform::terminal_columns().has_value());
  // Each stream's digest as it passes, on the thread that passes it.
  Sha256 digests[2];
  const platform::WatchBytes bytes = [&digests](platform::Stream s, std::string_view b) {
    // The stream's value is the index: Out has to be 0 and the error stream 1, since digests[0]
    // becomes stdout_sha256 below. The two digests share nothing, so threads passing different
    // streams need no lock.
    digests[static_cast<int>(s)].add(b);
  };
  r.started = iso_time(std::time(nullptr));
  const platform::WatchEnd w = platform::watch_command(o.command, limits, tick, bytes);
  r.ended = iso_time(std::time(nullptr));
  // Taken only after watch_command has returned, when the streams have been passed on.
  r.output.stdout_sha256 = digests[0].hex();
  r.output.stderr_sha256 = digests[1].hex();
  return w;
}

}  // namespace

std::optional<LoadedReport> load_report(const std::string& path, const std::string& option) {
  const std::string named = (option.empty() ? "" : option + ": ") + shown_path(path);
  const platform::FileText f = platform::read_regular(path, REPORT_MAX_BYTES);
  if (!f.text) {
    complain(named + ": " + read_error_message(*f.error, REPORT_MAX_BYTES));
    return std::nullopt;
  }
  CheckedReport checked = check_report(*f.text);
  if (!checked.report) {
    complain(named + ": " + checked.error);
    return std::nullopt;
  }
  // The digest is over the file's bytes as read, not over the parsed report, so the same report
  // with other spacing has another digest.
  return LoadedReport{std::move(*checked.report), sha256_hex(*f.text)};
}

// Reads in pieces, so a large file is never held in memory whole. Unlike in named_files, a file
// that cannot be read is an error here and is reported under the option's name.
std::optional<std::string> file_sha256(const std::string& path, const std::string& option, const char* what) {
  Sha256 digest;
  if (const auto error = platform::read_pieces(path, UINT64_MAX, true, [&](std::string_view p) { digest.add(p); })) {
    complain(option + ": " + shown_path(path) + ": " + read_error_message(*error, SIZE_MAX, what));
    return std::nullopt;
  }
  return digest.hex();
}

int run_solver(const RunOptions& o) {
  SolverRun r;
  r.command = o.command;
  r.limit.wall = o.wall;
  r.limit.memory = o.memory;
  r.limit.grace = o.grace;
  r.machine = platform::read_machine();
  std::vector<std::string> inputs;
  if (o.report)
    if (const auto failed = take_report(o, r, inputs)) return *failed;
  // Comes after the report, so the organiser's own figure wins: 3600 from a report and 1800 here
  // run under 1800. The range is cleared because it belonged to the figure replaced.
  if (o.seconds) {
    r.limit.source = LimitSource::Seconds;
    r.limit.cpu = *o.seconds;
    r.limit.cpu_low = r.limit.cpu_high = std::nullopt;
  }
  // Where the record cannot be written, said before the solver runs.
  if (o.record) {
    if (const auto problem = replace_problem(SOLVER_RUN_FILE, *o.record, inputs)) {
      complain(problem->message);
      return EXIT_FAILED;
    }
    if (const auto error = platform::probe_writable(*o.record)) {
      complain("--record: " + write_error_message(*error));
      return EXIT_FAILED;
    }
  }
  // Digested before the start, so the record describes the files as the solver found them; it may
  // rewrite one that its command names.
  r.files = named_files(o.command);
  const platform::WatchEnd w = watch_solver(o, r);
  // A solver that never started leaves neither a record nor a summary, only the reason.
  if (w.end.how == platform::ChildEnd::How::NotStarted) {
    complain(not_started_text(w, o.command.front()));
    return EXIT_FAILED;
  }
  fill_end(r, w);
  int status = status_of(w);
  if (o.record) {
    // A record that cannot be written turns even a status of 0 or 124 into EXIT_FAILED; the
    // summary below is still given.
    if (const auto failed = write_made(SOLVER_RUN_FILE, *o.record, dump_json(solver_run_json(r)) + "\n")) {
      complain(write_error_message(*failed));
      status = EXIT_FAILED;
    }
  }
  complain(run_summary(r, o.record));
  return status;
}
