/*
 * Builds the parser for the whole program. Settings that hold for kovel itself come first; then
 * each command adds its own subcommand to the shared parser and hands back what runs it. A last
 * pass gives those subcommands the version flag and one common help group. Nothing is parsed or
 * run here.
 */
#include "kovel/commands/line/app.h"

#include <algorithm>

std::unique_ptr<CommandLine> make_command_line(const std::string& version, std::size_t width) {
  // The commands hold pointers to subcommands that this parser owns, so they must not outlive it.
  auto line = std::make_unique<CommandLine>();
  CLI::App& app = line->app;
  app.description(
      "kovel: the calibration benchmark's engine for the people who rely on it. It solves four-in-a-row "
      "positions, calibrates this machine with a report that can be kept, compares the calibrations of many "
      "machines, shows one in full, prints solver time limits, and runs a solver within them.");
  app.name("kovel");
  app.set_version_flag("-V,--version", version);
  app.require_subcommand(1);
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("Positionals", "Arguments");
  // Options and their descriptions in two columns; on a narrow terminal the
  // first narrows, so that descriptions keep room.
  app.get_formatter()->column_width(std::clamp<std::size_t>(width * 2 / 5, 16, 30));
  app.footer(std::string("Run 'kovel COMMAND --help' for a command's options and examples.\n\n") +
             EXIT_STATUSES + "  3  calibrate --strict: calibrated, with warnings; compare: compared, and a report "
                             "needs action (calibrate again, or refused); check-run: the run does not comply\n"
                             "  124  run: a limit stopped the solver (otherwise run ends with the solver's own "
                             "status)\n");
  // A braced list is evaluated left to right, so the subcommands are also registered in this
  // order.
  line->commands = {add_solve(app), add_calibrate(app), add_compare(app), add_show(app), add_limits(app),
                    add_run(app), add_check_run(app)};
  for (const Command& command : line->commands) {
    command.app->set_version_flag("-V,--version", version);
    command.app->group("Commands");
  }
  return line;
}
