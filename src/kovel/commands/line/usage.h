// The wording of usage errors: what is wrong, a guess at what was meant
// where one is close, and where the usage is.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

// Said when no command is named: the commands the parser knows.
std::string command_required_text(const CLI::App& app);

// The first argument that is not an option, as kovel's own options take
// no value.
std::optional<std::string> named_command(int argc, char** argv);

// An option before the command that kovel itself does not take.
std::optional<std::string> stray_option(int argc, char** argv);

// A usage error the parser found, said in kovel's words; `args` are the
// arguments it parsed, in order.
std::string usage_error_text(const CLI::ParseError& error, const CLI::App& app,
                             const std::optional<std::string>& command,
                             const std::optional<std::string>& stray_option,
                             const std::vector<std::string>& args);
