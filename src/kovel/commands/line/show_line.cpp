// kovel show's options.
#include "kovel/commands/line/command_line.h"
#include "kovel/commands/line/usage.h"
#include "kovel/commands/show.h"
#include "kovel/io/messages.h"
#include "kovel/io/output.h"

Command add_show(CLI::App& app) {
  auto report = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("show", "Show one report in full, in words");
  ValueKinds kinds;
  taking(cmd->add_option("REPORT", *report, "A report file written by calibrate --output"), FILE_VALUE, kinds)
      ->required();
  cmd->footer(std::string("Shows the machine, the build, each run with its conditions, "
                          "each warning with what it means and what to do, and the "
                          "time limits.\n\n"
                          "Example:\n"
                          "  kovel show reports/node17.json\n"
                          "      Everything in the report of node17.\n\n") +
              EXIT_STATUSES);
  return {cmd, true, [report, cmd](const Invocation& call) {
            // A report after "--" may be named like an option: -x.json.
            const bool named = cmd->count("REPORT") > 0;
            if (call.trailing.size() != (named ? 0u : 1u)) {
              complain("show takes one report FILE" + help_hint("show"));
              return EXIT_USAGE;
            }
            const std::string file = named ? *report : call.trailing.front();
            if (!file_named("show", "the report FILE", file)) return EXIT_USAGE;
            return run_show(file, call.width);
          },
          kinds};
}
