// kovel calibrate's options and the checks of their values.
#include "kovel/commands/calibrate.h"
#include "kovel/commands/line/command_line.h"
#include "kovel/commands/line/usage.h"
#include "kovel/io/output.h"
#include "kovel/report/model.h"
#include "kovel/text/input.h"

Command add_calibrate(CLI::App& app) {
  struct Values {
    CalibrateOptions options;
    std::string runs = "3";
  };
  auto values = std::make_shared<Values>();
  CalibrateOptions& o = values->options;
  CLI::App* cmd = app.add_subcommand("calibrate", "Measure this machine and print its time limits");
  cmd->add_option("--runs", values->runs, "Number of runs, 1 to 1000 (default 3)")->type_name("N");
  cmd->add_flag("--json", o.as_json, "Print the whole report as JSON");
  cmd->add_option("--output", o.output, "Write the report to FILE")->type_name("FILE");
  cmd->add_option("--label", o.label, "Name of this machine in the report (default: the host name)")
      ->type_name("LABEL");
  cmd->add_flag("--strict", o.strict, "Exit with status 3 when there are warnings");
  cmd->add_flag("--quiet", o.quiet, "No progress line on the terminal");
  cmd->footer(std::string("Each run searches the benchmark position in a fresh process, in about 25 s "
                          "on a current machine: about 75 s with the default 3 runs.\n\n"
                          "Examples:\n"
                          "  kovel calibrate --label my-laptop --output my-laptop.json\n"
                          "      Calibrate, and keep the report to send.\n"
                          "  kovel calibrate --runs 5 --strict --json\n"
                          "      Five runs, the report as JSON, status 3 on a warning.\n\n") +
              EXIT_STATUSES + "  3  with --strict: calibrated, with warnings\n");
  return {cmd, false, [values](const Invocation&) {
            CalibrateOptions options = values->options;
            const auto runs = whole_option("calibrate", "--runs", values->runs, 1, 1000);
            if (!runs) return EXIT_USAGE;
            options.runs = static_cast<int>(*runs);
            if (options.label)
              if (const auto problem = label_problem(*options.label, LABEL_MAX_BYTES)) {
                complain("--label: the label " + problem->message + " (a label is UTF-8 text of 1 to " +
                         std::to_string(LABEL_MAX_BYTES) + " bytes without control characters)" +
                         help_hint("calibrate"));
                return EXIT_USAGE;
              }
            return run_calibrate(options);
          }};
}
