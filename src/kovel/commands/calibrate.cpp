#include "kovel/commands/calibrate.h"

#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <sstream>
#include <vector>

#include "driver/benchmark_definition.h"
#include "kovel/report/build.h"
#include "kovel/measure/latency.h"
#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/measure/progress.h"
#include "kovel/render/render.h"
#include "kovel/report/model.h"
#include "kovel/report/write.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/procfs.h"
#include "platform/system.h"

namespace {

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

std::string optional_field(const std::optional<double>& v) {
  return v ? format_number("%.6g", *v) : std::string("-");
}

std::string optional_field(const std::vector<int>& v) {
  if (v.empty()) return "-";
  std::string out;
  for (const int cpu : v) {
    if (!out.empty()) out += ',';
    out += std::to_string(cpu);
  }
  return out;
}

bool read_optional_field(std::istream& in, std::optional<double>& v) {
  std::string word;
  if (!(in >> word)) return false;
  if (word == "-") {
    v.reset();
    return true;
  }
  char* end = nullptr;
  const double x = std::strtod(word.c_str(), &end);
  if (end == word.c_str() || *end != '\0' || !(x >= 0) || x > 1e9) return false;
  v = x;
  return true;
}

bool read_optional_field(std::istream& in, std::vector<int>& v) {
  std::string word;
  if (!(in >> word)) return false;
  v.clear();
  if (word == "-") return true;
  std::vector<int> cpus;
  std::size_t at = 0;
  while (at <= word.size()) {
    const std::size_t comma = std::min(word.find(',', at), word.size());
    const WholeNumber n = parse_whole(std::string_view(word).substr(at, comma - at), 0, 65535);
    if (n.problem) return false;
    cpus.push_back(static_cast<int>(n.value));
    at = comma + 1;
  }
  v = cpus;
  return true;
}

}  // namespace

std::string format_child_report(const ChildReport& r) {
  if (!r.ok) return "error " + r.error + "\n";
  const RunRecord& c = r.run;
  return "ok " + std::to_string(r.score) + ' ' + std::to_string(r.calls) + ' ' +
         std::to_string(r.stores) + ' ' + std::to_string(c.msecs) + ' ' +
         std::to_string(c.wall_ms) + ' ' + optional_field(c.involuntary_switches) + ' ' +
         optional_field(c.steal_ms) + ' ' + optional_field(c.affinity) + ' ' +
         optional_field(c.cpus) + ' ' + optional_field(c.mhz) + ' ' +
         optional_field(c.others_busy) + ' ' + optional_field(c.throttle_events) + ' ' +
         optional_field(c.huge_page_bytes) + '\n';
}

ChildReport parse_child_report(const std::string& text) {
  ChildReport r;
  if (text.starts_with("error ")) {
    const std::string_view message = std::string_view(text).substr(6);
    r.error = printable(trimmed(message.substr(0, message.find('\n'))));
    return r;
  }
  std::istringstream in(text);
  std::string tag, rest;
  if (in >> tag && tag == "ok" && in >> r.score >> r.calls >> r.stores >> r.run.msecs >> r.run.wall_ms &&
      read_optional_field(in, r.run.involuntary_switches) &&
      read_optional_field(in, r.run.steal_ms) && read_optional_field(in, r.run.affinity) &&
      read_optional_field(in, r.run.cpus) && read_optional_field(in, r.run.mhz) &&
      read_optional_field(in, r.run.others_busy) && read_optional_field(in, r.run.throttle_events) &&
      read_optional_field(in, r.run.huge_page_bytes) && !(in >> rest)) {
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
      std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(end.exit_code));
      return Problem{name + " ended with exit code " + hex};
    }
    case How::Unknown:
      return Problem{name + " ended, and its exit code cannot be read: " + system_reason(end.code)};
    case How::Exited: break;
  }
  const ChildReport r = parse_child_report(end.answer);
  if (end.status != 0 || !r.ok) {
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

// What the child reads of its conditions just before and just after the
// search, outside the interval that solve times.
struct Reading {
  Clock::time_point at;
  std::optional<std::uint64_t> steal;
  std::optional<std::int64_t> switches;
  std::optional<platform::CpuTimes> cpu_times;
  std::optional<std::uint64_t> own_cpu_ms;
  std::optional<int> cpu;
  std::optional<double> mhz;
  std::optional<std::uint64_t> throttles;
};

Reading read_conditions() {
  Reading r;
  r.steal = platform::read_steal_ms();
  r.switches = platform::involuntary_switches();
  r.throttles = platform::throttle_events();
  r.cpu = platform::current_cpu();
  if (r.cpu) r.mhz = platform::cpu_mhz(*r.cpu);
  r.own_cpu_ms = platform::process_cpu_ms();
  r.cpu_times = platform::read_cpu_times();
  return r;
}

// The share of the other CPUs' time that was busy between the readings:
// all CPUs' busy time less this process's own, over all CPUs' time less
// the one CPU the run held.
std::optional<double> others_busy(const Reading& a, const Reading& b, std::int64_t wall_ms) {
  if (!a.cpu_times || !b.cpu_times || !a.own_cpu_ms || !b.own_cpu_ms) return std::nullopt;
  const double busy = double(b.cpu_times->busy_ms) - double(a.cpu_times->busy_ms) -
                      (double(*b.own_cpu_ms) - double(*a.own_cpu_ms));
  const double others = double(b.cpu_times->total_ms) - double(a.cpu_times->total_ms) - double(wall_ms);
  if (others <= 0) return std::nullopt;  // one CPU alone: there are no others
  return std::clamp(busy / others, 0.0, 1.0);
}

// The child's run: the benchmark run as the benchmark program makes it,
// on the fastest kind of CPU where the machine has several, with the
// conditions of the search read just outside the interval that solve
// times.
ChildReport measure_run() {
  std::vector<int> affinity;
  if (const auto kinds = platform::read_cpu_kinds()) {
    const std::vector<int> fastest = platform::fastest_cpus(*kinds);
    if (platform::set_cpu_affinity(fastest)) affinity = fastest;
  }
  Reading before, after;
  std::optional<std::uint64_t> huge;
  const BenchmarkRun run = run_benchmark(
      [&] {
        huge = platform::huge_page_bytes();  // the table is cleared: its pages are there
        before = read_conditions();
        before.at = Clock::now();
      },
      [&] {
        const Clock::time_point end = Clock::now();
        after = read_conditions();
        after.at = end;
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
  RunRecord& c = r.run;
  c.msecs = run.msecs;
  c.wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(after.at - before.at).count();
  if (before.switches && after.switches) c.involuntary_switches = *after.switches - *before.switches;
  if (before.steal && after.steal && *after.steal >= *before.steal)
    c.steal_ms = static_cast<std::int64_t>(*after.steal - *before.steal);
  c.affinity = affinity;
  if (before.cpu && after.cpu) {
    c.cpus = {*before.cpu};
    if (*after.cpu != *before.cpu) c.cpus.push_back(*after.cpu);
  }
  if (before.mhz && after.mhz) c.mhz = (*before.mhz + *after.mhz) / 2;
  c.others_busy = others_busy(before, after, c.wall_ms);
  if (before.throttles && after.throttles && *after.throttles >= *before.throttles)
    c.throttle_events = static_cast<std::int64_t>(*after.throttles - *before.throttles);
  if (huge) c.huge_page_bytes = static_cast<std::int64_t>(*huge);
  return r;
}

// A run's record with what the parent saw while it waited: the CPUs it
// was seen on, all of them once, in order; the mean of every clock read.
RunRecord with_samples(RunRecord run, std::vector<int> seen, const std::vector<double>& clocks) {
  seen.insert(seen.end(), run.cpus.begin(), run.cpus.end());
  if (!seen.empty()) {
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    run.cpus = seen;
  }
  if (!clocks.empty()) {
    // The child's two readings weigh as two samples among the others.
    double sum = 0;
    std::size_t n = 0;
    for (const double mhz : clocks) sum += mhz, n++;
    if (run.mhz) sum += 2 * *run.mhz, n += 2;
    run.mhz = sum / static_cast<double>(n);
  }
  return run;
}

// Returns to the start of the terminal's line and erases it.
constexpr char CLEAR_LINE[] = "\r\x1b[K";

// Shows the progress line on standard error, or clears it with an empty
// text.
void show_progress(const std::string& line) {
  const std::string text = "\r" + line + "\x1b[K" + (line.empty() ? "\r" : "");
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

int answer_calibration_child(int fd) {
  std::string answer;
  int status = EXIT_FAILED;
  try {
    const ChildReport r = measure_run();
    answer = format_child_report(r);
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
  // Once, before the runs, so that it weighs on none of them.
  const std::optional<MemoryLatency> latency = measure_memory_latency();
  std::vector<RunRecord> runs;

  double finished_seconds = 0;
  for (int i = 1; i <= options.runs; i++) {
    const Clock::time_point start = Clock::now();
    // While it waits, the parent looks about once a second at the CPU the
    // child is on and that CPU's clock: the child itself reads them only
    // just before and just after its search.
    std::vector<int> seen;
    std::vector<double> clocks;
    const platform::ChildEnd end = platform::run_child(answer_calibration_child, [&](std::int64_t child) {
      if (const auto cpu = platform::process_cpu(child)) {
        seen.push_back(*cpu);
        if (const auto mhz = platform::cpu_mhz(*cpu)) clocks.push_back(*mhz);
      }
      if (progress)
        show_progress(progress_line(i, options.runs, seconds_since(start),
                                    time_left(finished_seconds, i - 1, options.runs,
                                              seconds_since(start))));
    });
    const double seconds = seconds_since(start);
    if (const auto problem = run_problem(i, options.runs, end)) {
      if (progress) show_progress("");
      complain(problem->message);
      return EXIT_FAILED;
    }
    finished_seconds += seconds;
    runs.push_back(with_samples(parse_child_report(end.answer).run, seen, clocks));
  }
  if (progress) {
    show_progress("");
    platform::set_interrupt_text(nullptr);
  }

  const Report report =
      make_report(label, started, machine, build_facts(), std::move(runs), latency);
  const std::string document = dump_json(report_json(report)) + "\n";

  int status = 0;
  if (options.output) {
    if (const auto error = platform::write_whole(*options.output, document)) {
      complain(write_error_message(*error));
      status = EXIT_FAILED;
    }
  }
  if (!options.as_json)
    for (const Warning& w : report.warnings)
      complain("warning [" + w.code + "]: " + printable(w.message, Shown::Utf8));
  if (!write_out(options.as_json ? document : calibrate_text(report))) status = EXIT_FAILED;
  if (status == 0 && options.strict && !report.warnings.empty()) status = EXIT_WARNED;
  return status;
}
