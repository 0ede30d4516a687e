// What the build makes from the program's own descriptions, so that
// nothing about an option or a warning is written twice: the bash, zsh and
// fish completions from the command line, and the man pages' list of
// warnings from the verdict's checks.
#pragma once

#include <string>

#include "kovel/commands/line/app.h"

// Each shell's completion of kovel: its commands, each command's options
// (a file where an option's value is a file's name, the words a value may
// be, as each command declares them), and report files where a command
// reads reports.
std::string bash_completion(const CommandLine& line);
std::string zsh_completion(const CommandLine& line);
std::string fish_completion(const CommandLine& line);

// The WARNINGS section that help2man adds to the man pages: each code of
// the verdict with what it means.
std::string warnings_man_section();
