// kovel limits' options and the check of the time.
#include "kovel/commands/limits.h"
#include "kovel/commands/line/command_line.h"
#include "kovel/io/output.h"

Command add_limits(CLI::App& app) {
  struct Values {
    bool json = false;
    std::string msecs;
  };
  auto values = std::make_shared<Values>();
  CLI::App* cmd = app.add_subcommand("limits", "Print the time limits for a measured time");
  ValueKinds kinds;
  taking(cmd->add_option("--msecs", values->msecs,
                         "The measured time of the search in ms plus one, 1 to 2147483647: a report's median "
                         "(kovel show), or the msecs= that kovel solve prints"),
         {"MS"}, kinds)
      ->required();
  cmd->add_flag("--json", values->json, "One JSON object");
  cmd->footer(std::string("Example:\n"
                          "  kovel limits --msecs 21000\n"
                          "      The limits of a machine whose search took 21 s.\n\n") +
              EXIT_STATUSES);
  return {cmd, false, [values](const Invocation&) {
            const auto msecs = whole_option("limits", "--msecs", values->msecs, 1, 2147483647);
            if (!msecs) return EXIT_USAGE;
            return run_limits(static_cast<std::int32_t>(*msecs), values->json);
          },
          kinds};
}
