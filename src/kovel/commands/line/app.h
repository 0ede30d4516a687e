// The whole command line, described once: kovel's own options and each
// command's, as CLI11 holds them. The program parses with it; the help, the
// man pages (help2man reads the help) and the shell completions are all
// made from it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "kovel/commands/line/command_line.h"

struct CommandLine {
  CLI::App app;
  std::vector<Command> commands;  // in the order the help lists them
};

// The command line of this kovel, its help laid out for `width` columns.
std::unique_ptr<CommandLine> make_command_line(const std::string& version, std::size_t width);
