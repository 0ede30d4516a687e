// kovel calibrate's options and the checks of their values.
#include "kovel/commands/calibrate.h"
#include "kovel/commands/line/command_line.h"
#include "kovel/commands/line/usage.h"
#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/measure/progress.h"
#include "kovel/report/model.h"
#include "kovel/report/figures.h"
#include "kovel/text/input.h"
#include "kovel/text/numbers.h"

namespace {

// The parser writes into this while it reads the line, and the command's function checks it
// afterwards. Counts and the percentage stay text until then, so a bad one gets kovel's own
// message with the hint to the help.
struct Values {
  CalibrateOptions options;
  // "auto" is also what --runs holds when it is not given, so both cases take the same path. The
  // other three are empty when absent, but an empty value can be typed too; ask given(), not the
  // text.
  std::string runs = "auto", min_runs, max_runs, precision;
  // Must be set before given() is called, which counts the options through it.
  const CLI::App* command = nullptr;
  // Whether the option was given, an empty value too.
  bool given(const char* name) const { return command->count(name) > 0; }
};

// The run plan from --runs, --min-runs, --max-runs and --precision;
// nothing after a usage error.
std::optional<CalibrateOptions> with_plan(const Values& v) {
  // A copy, so the parsed values stay as they were; whatever no option sets keeps the value
  // CalibrateOptions starts with.
  CalibrateOptions o = v.options;
  // Returns the empty optional itself, so that a check can complain and leave in one statement.
  const auto refuse = [](const std::string& message) {
    complain(message + help_hint("calibrate"));
    return std::optional<CalibrateOptions>();
  };
  if (v.runs != "auto") {
    const auto runs = whole_option("calibrate", "--runs", v.runs, 1, MAX_RUNS);
    if (!runs) return std::nullopt;
    // A fixed number of runs leaves these nothing to steer, so giving one is an error rather than
    // ignored: --runs 6 --max-runs 20 is refused.
    for (const char* name : {"--min-runs", "--max-runs", "--precision"})
      if (v.given(name)) return refuse(std::string(name) + " goes with --runs auto, not with --runs " + v.runs);
    // Both bounds get the same number: --runs 6 gives {6, 6, 0}. The casts rely on the range check
    // above.
    o.plan = {static_cast<int>(*runs), static_cast<int>(*runs), 0};
    o.fixed_runs = true;
    return o;
  }
  if (v.given("--min-runs")) {
    // The least is 2 here, while a fixed --runs may be 1.
    const auto n = whole_option("calibrate", "--min-runs", v.min_runs, 2, MAX_RUNS);
    if (!n) return std::nullopt;
    o.plan.min_runs = static_cast<int>(*n);
  }
  if (v.given("--max-runs")) {
    const auto n = whole_option("calibrate", "--max-runs", v.max_runs, 2, MAX_RUNS);
    if (!n) return std::nullopt;
    o.plan.max_runs = static_cast<int>(*n);
  }
  // Compared only after both are read, because one option alone can cross the other's default.
  // --min-runs 8 --max-runs 5 is refused here, though each number is in range by itself.
  if (o.plan.min_runs > o.plan.max_runs)
    return refuse("--min-runs " + std::to_string(o.plan.min_runs) + " is more than --max-runs " +
                  std::to_string(o.plan.max_runs));
  if (v.given("--precision")) {
    const Percentage p = parse_percentage(v.precision);
    if (p.problem) return refuse("--precision: " + p.problem->message);
    // The option is in percent and the plan keeps a fraction: 0.5 becomes 0.005.
    o.plan.target = p.value / 100;
  }
  return o;
}

}  // namespace

Command add_calibrate(CLI::App& app) {
  // Shared because the parser writes into these members after this function has returned. The
  // function in the returned Command holds the pointer that keeps them alive, so that Command must
  // be kept at least until the line is parsed.
  auto values = std::make_shared<Values>();
  CalibrateOptions& o = values->options;
  CLI::App* cmd = app.add_subcommand("calibrate", "Measure this machine and print its time limits");
  values->command = cmd;
  ValueKinds kinds;
  taking(cmd->add_option("--runs", values->runs,
                         "auto (the default): as many runs as the median's precision needs; or exactly N "
                         "runs, 1 to " + std::to_string(MAX_RUNS)),
         {"N", false, {"auto"}}, kinds);
  // The defaults, as the runs' plan has them.
  const std::string fewest = std::to_string(AUTO_RUNS.min_runs), most = std::to_string(AUTO_RUNS.max_runs);
  // Back from the plan's fraction to percent, the unit --precision takes: 0.01 would show as 1.
  const std::string target = format_number("%g", AUTO_RUNS.target * 100);
  taking(cmd->add_option("--min-runs", values->min_runs,
                         "With --runs auto, at least N runs, 2 to " + std::to_string(MAX_RUNS) + " (default " +
                             fewest + ")"),
         {"N"}, kinds);
  taking(cmd->add_option("--max-runs", values->max_runs,
                         "With --runs auto, at most N runs, 2 to " + std::to_string(MAX_RUNS) + " (default " +
                             most + ")"),
         {"N"}, kinds);
  taking(cmd->add_option("--precision", values->precision,
                         "With --runs auto, stop once the median is known to within PCT percent either way "
                         "(default " + target + ")"),
         {"PCT"}, kinds);
  cmd->add_flag("--json", o.as_json, "Print the whole report as JSON");
  taking(cmd->add_option("--output", o.output,
                         "Write the report to FILE: a new or empty file, or a calibration report it replaces "
                         "(any other file is kept)"),
         FILE_VALUE, kinds);
  taking(cmd->add_option("--label", o.label, "Name of this machine in the report (default: the host name)"),
         {"LABEL"}, kinds);
  cmd->add_flag("--strict", o.strict, "Exit with status 3 when there are warnings");
  cmd->add_flag("--quiet", o.quiet, "No progress line on the terminal");
  // The run counts and the precision quoted here are the same strings as in the options' help
  // above, so a change to AUTO_RUNS reaches both.
  cmd->footer("Each run searches the benchmark position in a fresh process, in about 25 s on a current machine. "
              "By default kovel makes " + fewest + " runs, then one more at a time until the median's 95 % "
              "interval is within " + target + " % of it, and at most " + most + ": from " +
              calibration_duration_text() +
              ".\n\n"
              "Examples:\n"
              "  kovel calibrate --label my-laptop --output my-laptop.json\n"
              "      Calibrate, and keep the report to send.\n"
              "  kovel calibrate --runs 6 --strict --json\n"
              "      Exactly six runs, the report as JSON, status 3 on a warning.\n"
              "  kovel calibrate --max-runs 20 --precision 0.5\n"
              "      Up to twenty runs, until the median is known to 0.5 %.\n\n" +
              EXIT_STATUSES + "  3  with --strict: calibrated, with warnings\n");
  // Runs once the line is parsed. The plan, the output's name and the label are checked in that
  // order, and the first problem ends the command with EXIT_USAGE before run_calibrate is reached.
  // An output or label that was not given skips its check.
  return {cmd, false, [values](const Invocation&) {
            std::optional<CalibrateOptions> options = with_plan(*values);
            if (!options) return EXIT_USAGE;
            if (options->output && !file_named("calibrate", "--output", *options->output)) return EXIT_USAGE;
            if (options->label)
              if (const auto problem = label_problem(*options->label, LABEL_MAX_BYTES)) {
                complain("--label: the label " + problem->message + " (a label is UTF-8 text of 1 to " +
                         std::to_string(LABEL_MAX_BYTES) + " bytes without control characters)" +
                         help_hint("calibrate"));
                return EXIT_USAGE;
              }
            return run_calibrate(*options);
          },
          kinds};
}
