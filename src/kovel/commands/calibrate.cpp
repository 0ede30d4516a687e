#include "kovel/commands/calibrate.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "kovel/io/made_file.h"
#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/measure/child_answer.h"
#include "kovel/measure/child_run.h"
#include "kovel/measure/latency.h"
#include "kovel/measure/progress.h"
#include "kovel/render/render.h"
#include "kovel/report/build.h"
#include "kovel/report/model.h"
#include "kovel/report/read.h"
#include "kovel/report/write.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/system.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Where the target is beyond --max-runs, what more runs would buy, once the
// fewest runs are made: said at once on the progress line, and at the end.
std::optional<std::string> what_more_runs_buy(const CalibrateOptions& options,
                                              const std::vector<std::int32_t>& measured) {
  const RunPlan& plan = options.plan;
  if (options.fixed_runs || static_cast<int>(measured.size()) < plan.min_runs) return std::nullopt;
  if (precision_so_far(measured) <= plan.target) return std::nullopt;
  const std::optional<Forecast> f = forecast(measured);
  return f ? forecast_text(*f, plan.target, plan.max_runs) : std::nullopt;
}

// The progress line during run `run`, with `measured` the runs finished
// and `forecast` what more runs would buy after them. The precision is
// shown once the median's interval has the coverage it claims.
std::string progress_text(const CalibrateOptions& options, int run, double finished_seconds,
                          const std::vector<std::int32_t>& measured, const std::optional<std::string>& forecast,
                          double seconds_in_run) {
  const RunPlan& plan = options.plan;
  const int finished = static_cast<int>(measured.size());
  const int columns = platform::error_terminal_columns().value_or(DEFAULT_COLUMNS);
  if (options.fixed_runs)
    return progress_line(run, plan.max_runs, seconds_in_run,
                         time_left(finished_seconds, finished, plan.max_runs, seconds_in_run), columns);
  AutoProgress p;
  p.run = run;
  p.min_runs = plan.min_runs;
  p.max_runs = plan.max_runs;
  p.target = plan.target;
  p.seconds_in_run = seconds_in_run;
  p.finished = finished;
  p.finished_seconds = finished_seconds;
  if (finished > 0 && interval_rank(measured.size()).coverage >= INTERVAL_COVERAGE)
    p.precision = precision_so_far(measured);
  p.forecast = forecast;
  return auto_progress_line(p, columns);
}

// Where the report cannot be written, the exit status, said before minutes
// of runs.
std::optional<int> output_problem(const CalibrateOptions& options) {
  if (!options.output) return std::nullopt;
  if (const auto problem = replace_problem(REPORT_FILE, *options.output)) {
    complain(problem->message);
    return EXIT_USAGE;
  }
  if (const auto error = platform::probe_writable(*options.output)) {
    complain(write_error_message(*error));
    return EXIT_FAILED;
  }
  return std::nullopt;
}

// Makes the runs the plan asks for, each in a child of its own, drawing the
// progress line where `progress`; nothing after saying why a run failed.
std::optional<std::vector<RunRecord>> make_runs(const CalibrateOptions& options, bool progress) {
  const RunPlan& plan = options.plan;
  std::vector<RunRecord> runs;
  std::vector<std::int32_t> measured;
  double finished_seconds = 0;
  std::optional<std::string> forecast;  // worked out once a run, not at each redraw
  for (int i = 1; !enough_runs(measured, plan); i++) {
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
        show_progress(progress_text(options, i, finished_seconds, measured, forecast, seconds_since(start)));
    });
    const double seconds = seconds_since(start);
    const RunResult result = read_run_result(i, options.fixed_runs ? plan.max_runs : 0, end);
    if (!result.run) {
      if (progress) show_progress("");
      complain(result.problem->message);
      return std::nullopt;
    }
    finished_seconds += seconds;
    runs.push_back(with_parent_samples(*result.run, seen, clocks));
    measured.push_back(runs.back().msecs);
    if (progress) forecast = what_more_runs_buy(options, measured);
  }
  return runs;
}

// Keeps the report where asked, says its warnings, prints it (as text or
// JSON); the exit status.
int publish(const Report& report, const CalibrateOptions& options) {
  const std::string document = dump_json(report_json(report)) + "\n";
  int status = 0;
  if (options.output) {
    if (const auto error = write_made(REPORT_FILE, *options.output, document)) {
      complain(write_error_message(*error));
      status = EXIT_FAILED;
    }
  }
  if (!options.as_json)
    for (const Warning& w : report.warnings)
      complain("warning [" + w.code + "]: " + printable(w.message, Shown::Utf8));
  const std::optional<std::string> kept =
      options.output && status == 0 ? std::optional<std::string>(shown_path(*options.output)) : std::nullopt;
  const std::vector<std::int32_t> measured = run_times(report.runs);
  const bool early = !options.fixed_runs && static_cast<int>(measured.size()) < options.plan.max_runs;
  if (!write_out(options.as_json ? document
                                 : calibrate_text(report, kept, what_more_runs_buy(options, measured),
                                                  early ? std::optional<RunPlan>(options.plan) : std::nullopt)))
    status = EXIT_FAILED;
  if (status == 0 && options.strict && !report.warnings.empty()) status = EXIT_WARNED;
  return status;
}

}  // namespace

int run_calibrate(const CalibrateOptions& options) {
  if (const std::optional<int> status = output_problem(options)) return *status;
  const bool progress = !options.quiet && platform::is_progress_terminal();
  // An interrupt erases the progress line rather than leave it half drawn.
  if (progress) platform::set_interrupt_text(CLEAR_LINE);
  const std::string label = options.label ? *options.label : platform::hostname().value_or("unknown");
  const std::string started = iso_time(std::time(nullptr));
  const MachineFacts machine = platform::read_machine();
  // Once, before the runs, so that it weighs on none of them.
  const std::optional<MemoryLatency> latency = measure_memory_latency();
  std::optional<std::vector<RunRecord>> runs = make_runs(options, progress);
  if (!runs) return EXIT_FAILED;
  if (progress) {
    show_progress("");
    platform::set_interrupt_text(nullptr);
  }
  return publish(make_report(label, started, machine, build_facts(), std::move(*runs), latency), options);
}
