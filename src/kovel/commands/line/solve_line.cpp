// kovel solve's options.
#include "kovel/commands/line/command_line.h"
#include "kovel/commands/solve.h"

Command add_solve(CLI::App& app) {
  struct Values {
    bool json = false;
    std::vector<std::string> positions;
  };
  auto values = std::make_shared<Values>();
  CLI::App* cmd = app.add_subcommand("solve", "Solve positions of one's own, exactly");
  cmd->add_flag("--json", values->json, "One JSON object per line");
  ValueKinds kinds;
  taking(cmd->add_option("MOVES", values->positions,
                         "Positions as column digits 1 to 7, played from the empty board, the first player first; "
                         "\"start\" is the empty board. Without MOVES, one position a line is read from standard "
                         "input"),
         {""}, kinds);
  cmd->footer(std::string("Each answer is win, loss or draw for the player to move "
                          "next, with perfect play by both.\n\n"
                          "Examples:\n"
                          "  kovel solve 4455\n"
                          "      The first player wins.\n"
                          "  kovel solve < games.txt\n"
                          "      One answer a line, as the lines arrive.\n\n") +
              EXIT_STATUSES);
  return {cmd, true, [values](const Invocation& call) {
            std::vector<std::string> positions = values->positions;
            positions.insert(positions.end(), call.trailing.begin(), call.trailing.end());
            return run_solve(positions, values->json);
          },
          kinds};
}
