/*
 * Runs the benchmark search several times, each in a child process, and builds a report from the
 * runs. The child's side, answer_calibration_child, measures one run and writes it as a single
 * line of text. The parent's side, run_calibrate, has run_problem judge how the child ended, what
 * it answered and whether it did the expected work, and stops at the first bad run.
 * format_child_report and parse_child_report are the two ends of that line, so a change of fields
 * or their order must be made in both.
 */
#include "kovel/calibrate.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <sstream>
#include <vector>

#include "driver/benchmark.h"
#include "kovel/build.h"
#include "kovel/messages.h"
#include "kovel/output.h"
#include "kovel/progress.h"
#include "kovel/render.h"
#include "kovel/report.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace {

// An unknown value travels as a dash, so the fields after it keep their places and it stays
// distinct from a measured 0.
std::string optional_field(const std::optional<std::int64_t>& v) {
  return v ? std::to_string(*v) : std::string("-");
}

bool read_optional_field(std::istream& in, std::optional<std::int64_t>& v) {
  std::string word;
  if (!(in >> word)) return false;
  if (word == "-") {
    v.reset();
    return true;
  }
  const WholeNumber n = parse_whole(word, 0, INT64_MAX);
  if (n.problem) return false;
  v = n.value;
  return true;
}

}  // namespace

// For example, "ok 3 100 50 2000 2010 - 0" is score 3, 100 calls, 50 stores, 2000 ms of CPU time,
// 2010 ms of wall time, switches unknown and no steal time.
std::string format_child_report(const ChildReport& r) {
  if (!r.ok) return "error " + r.error + "\n";
  return "ok " + std::to_string(r.score) + ' ' + std::to_string(r.calls) + ' ' +
         std::to_string(r.stores) + ' ' + std::to_string(r.run.msecs) + ' ' +
         std::to_string(r.run.wall_ms) + ' ' + optional_field(r.run.involuntary_switches) + ' ' +
         optional_field(r.run.steal_ms) + '\n';
}

ChildReport parse_child_report(const std::string& text) {
  ChildReport r;
  if (text.starts_with("error ")) {
    // Skips the six characters of "error " and keeps the rest of the first line. Without a line
    // end, find gives npos and substr takes everything.
    const std::string_view message = std::string_view(text).substr(6);
    r.error = printable(trimmed(message.substr(0, message.find('\n'))));
    return r;
  }
  std::istringstream in(text);
  std::string tag, rest;
  // All seven fields must parse and the last read must fail, so a line with an extra word is
  // refused. Fields read before a failure stay in r; callers have to look at ok first.
  if (in >> tag && tag == "ok" && in >> r.score >> r.calls >> r.stores >> r.run.msecs >> r.run.wall_ms &&
      read_optional_field(in, r.run.involuntary_switches) &&
      read_optional_field(in, r.run.steal_ms) && !(in >> rest)) {
    r.ok = true;
    return r;
  }
  r.error = "it reported no result";
  return r;
}

std::optional<Problem> work_problem(const ChildReport& r) {
  if (r.score == BENCHMARK_SCORE && r.calls == BENCHMARK_AB_CALLS && r.stores == BENCHMARK_STORES &&
      r.run.msecs >= 1)
    return std::nullopt;
  return Problem{"score " + std::to_string(r.score) + ", " + std::to_string(r.calls) + " calls, " +
                 std::to_string(r.stores) + " stores (expected " +
                 std::to_string(BENCHMARK_SCORE) + ", " + std::to_string(BENCHMARK_AB_CALLS) +
                 ", " + std::to_string(BENCHMARK_STORES) + ")"};
}

namespace {

const char* step_text(platform::ChildStep step) {
  switch (step) {
    case platform::ChildStep::Pipe: return "cannot create a pipe";
    case platform::ChildStep::JobObject: return "cannot create a job object";
    case platform::ChildStep::FindProgram: return "cannot find this program";
    case platform::ChildStep::Prepare: return "cannot prepare the child process";
    case platform::ChildStep::Start: break;
    case platform::ChildStep::PlaceInJob: return "cannot place the child process in its job";
  }
  return "cannot start the child process";
}

}  // namespace

// Checks in order how the child ended, its exit status and answer, and its work counts. Nothing is
// returned only when all of them are right, which lets run_calibrate parse the same answer again
// without testing ok.
std::optional<Problem> run_problem(int run, int runs, const platform::ChildEnd& end) {
  using How = platform::ChildEnd::How;
  const std::string name = "run " + std::to_string(run) + " of " + std::to_string(runs);
  switch (end.how) {
    case How::NotStarted:
      return Problem{"cannot start " + name + ": " + step_text(end.step) + ": " +
                     system_reason(end.code)};
    case How::Signalled:
      return Problem{name + " was killed by signal " + std::to_string(end.signal) + " (" +
                     printable(platform::signal_text(end.signal), Shown::Utf8) + ")"};
    case How::ExitCode: {
      char hex[16];
      // A 32-bit code takes ten characters and the terminator, which fits in hex.
      std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(end.exit_code));
      return Problem{name + " ended with exit code " + hex};
    }
    case How::Unknown:
      return Problem{name + " ended, and its exit code cannot be read: " + system_reason(end.code)};
    case How::Exited: break;
  }
  const ChildReport r = parse_child_report(end.answer);
  if (end.status != 0 || !r.ok) {
    // A good line with status 3 gives "exit status 3", and an "error out of memory" line gives its
    // own text. An answer that cannot be parsed gives "it reported no result (exit status 1)",
    // since there the status is the only other clue.
    const std::string status = "exit status " + std::to_string(end.status);
    // A child that ended without a word is named by its exit status too.
    return Problem{name + " failed: " +
                   (r.error.empty()                      ? status
                    : end.answer.starts_with("error ") ? r.error
                                                         : r.error + " (" + status + ")")};
  }
  if (const auto wrong = work_problem(r))
    return Problem{name + " did not do the benchmark's work: " + wrong->message};
  return std::nullopt;
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The child's run: the benchmark run as the benchmark program makes it,
// with the conditions of the search read just outside the interval that
// solve times.
ChildReport measure_run() {
  std::optional<std::uint64_t> steal0, steal1;
  std::optional<std::int64_t> switches0, switches1;
  Clock::time_point start, end;
  // The readings are nested: steal time, switches and clock before the solve, the same in reverse
  // after it. The wall time therefore includes neither of the other two readings.
  const BenchmarkRun run = run_benchmark(
      [&] {
        steal0 = platform::read_steal_ms();
        switches0 = platform::involuntary_switches();
        start = Clock::now();
      },
      [&] {
        end = Clock::now();
        switches1 = platform::involuntary_switches();
        steal1 = platform::read_steal_ms();
      });

  ChildReport r;
  switch (run.failure) {
    case BenchmarkRun::Failure::NoTable: r.error = table_allocation_message(); return r;
    case BenchmarkRun::Failure::Clock: r.error = clock_failure_message(run.clock_error); return r;
    case BenchmarkRun::Failure::None: break;
  }
  r.ok = true;
  r.score = run.score;
  r.calls = run.calls;
  r.stores = run.stores;
  r.run.msecs = run.msecs;
  r.run.wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
  // With either reading missing the difference is unknown, and the field stays empty rather than
  // 0.
  if (switches0 && switches1) r.run.involuntary_switches = *switches1 - *switches0;
  // The readings are unsigned, so a counter that went backwards would wrap round to a huge
  // difference; the field is left empty instead.
  if (steal0 && steal1 && *steal1 >= *steal0)
    r.run.steal_ms = static_cast<std::int64_t>(*steal1 - *steal0);
  return r;
}

// Returns to the start of the terminal's line and erases it.
constexpr char CLEAR_LINE[] = "\r\x1b[K";

// Shows the progress line on standard error, or clears it with an empty
// text.
void show_progress(const std::string& line) {
  // Writes no line end, so the next call draws over the same line. Erasing to the end of the line
  // removes what a longer earlier text left there.
  const std::string text = "\r" + line + "\x1b[K" + (line.empty() ? "\r" : "");
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

// Turns exceptions into an "error" line, so that the parent can name the cause instead of just
// seeing a child that died. The status stays EXIT_FAILED unless the run succeeded and its answer
// was written.
int answer_calibration_child(int fd) {
  std::string answer;
  int status = EXIT_FAILED;
  try {
    const ChildReport r = measure_run();
    answer = format_child_report(r);
    // Set only after the answer has been formatted, so an exception in either step leaves the
    // failure status in place.
    if (r.ok) status = 0;
  } catch (const std::bad_alloc&) {
    answer = "error out of memory\n";
  } catch (const std::exception& e) {
    answer = std::string("error ") + e.what() + "\n";
  }
  return platform::write_all(fd, answer) ? status : EXIT_FAILED;
}

int run_calibrate(const CalibrateOptions& options) {
  // A report that cannot be written is found out before minutes of runs.
  if (options.output) {
    if (const auto error = platform::probe_writable(*options.output)) {
      complain(write_error_message(*error));
      return EXIT_FAILED;
    }
  }
  const bool progress = !options.quiet && platform::is_progress_terminal();
  // An interrupt erases the progress line rather than leave it half drawn.
  if (progress) platform::set_interrupt_text(CLEAR_LINE);
  const std::string label = options.label ? *options.label : platform::hostname().value_or("unknown");
  const std::string started = iso_time(std::time(nullptr));
  const MachineFacts machine = platform::read_machine();
  std::vector<RunRecord> runs;

  double finished_seconds = 0;
  for (int i = 1; i <= options.runs; i++) {
    const Clock::time_point start = Clock::now();
    const platform::ChildEnd end = platform::run_child(answer_calibration_child, [&] {
      if (progress)
        show_progress(progress_line(i, options.runs, seconds_since(start),
                                    time_left(finished_seconds, i - 1, options.runs,
                                              seconds_since(start))));
    });
    const double seconds = seconds_since(start);
    if (const auto problem = run_problem(i, options.runs, end)) {
      // Clears the progress line first, so that the message does not start in the middle of it.
      if (progress) show_progress("");
      complain(problem->message);
      return EXIT_FAILED;
    }
    // Counts completed runs only, to match the i - 1 passed to time_left.
    finished_seconds += seconds;
    runs.push_back(parse_child_report(end.answer).run);
  }
  if (progress) {
    show_progress("");
    platform::set_interrupt_text(nullptr);
  }

  const Report report = make_report(label, started, machine, build_facts(), std::move(runs));
  const std::string document = dump_json(report_json(report)) + "\n";

  int status = 0;
  if (options.output) {
    // A failed write does not end the command: the result is still printed below, so the finished
    // runs are not lost, and the status records the failure.
    if (const auto error = platform::write_whole(*options.output, document)) {
      complain(write_error_message(*error));
      status = EXIT_FAILED;
    }
  }
  if (!options.as_json)
    for (const Warning& w : report.warnings)
      complain("warning [" + w.code + "]: " + printable(w.message, Shown::Utf8));
  if (!write_out(options.as_json ? document : calibrate_text(report))) status = EXIT_FAILED;
  // Replaces only a status of 0, so warnings cannot hide a failed write.
  if (status == 0 && options.strict && !report.warnings.empty()) status = EXIT_WARNED;
  return status;
}
