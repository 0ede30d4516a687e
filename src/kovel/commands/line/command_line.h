// The command line in pieces: each command defines its options, its help
// and the checks of its values in a file of its own, and hands back what
// runs it once the line is parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

// What a command needs besides its own options: the arguments after "--",
// which are positions or report files even when they look like options,
// and the width its output is laid out for.
struct Invocation {
  std::vector<std::string> trailing;
  std::size_t width = 80;  // what help and shown reports are laid out for
  // The terminal's width as the user set it (COLUMNS) or the terminal the
  // output goes to tells it; nothing where neither does (output to a file).
  std::optional<std::size_t> terminal_width = std::nullopt;
};

// What an option's value (or an argument) is: the name the help shows
// ("N", "FILE"), whether it is a file's name, and the words it may be
// besides ("auto" of auto|N). The help's placeholder and the shells'
// completions are both made from it.
struct ValueKind {
  std::string name;
  bool file = false;
  std::vector<std::string> words = {};
};
inline const ValueKind FILE_VALUE{"FILE", true};

// The kind of each option's value and argument of a command.
using ValueKinds = std::map<const CLI::Option*, ValueKind>;

// Declares what an option's value is: the placeholder the help shows, and
// its kind, kept in `kinds`. Returns the option.
CLI::Option* taking(CLI::Option* option, const ValueKind& kind, ValueKinds& kinds);

// A command added to the parser, and what runs it when it was named.
struct Command {
  CLI::App* app = nullptr;
  bool takes_trailing = false;  // whether arguments after "--" are its own
  std::function<int(const Invocation&)> run;
  ValueKinds values = {};  // what its options' values and its arguments are
};

// The exit statuses every command shares, for the foot of its help. Long
// lines are wrapped to the terminal's width when the help is printed.
inline constexpr char EXIT_STATUSES[] =
    "Exit status:\n"
    "  0  done\n"
    "  1  a failure, named on standard error (a bad input, a file that cannot be read "
    "or written, a run that failed)\n"
    "  2  a usage error\n";

// Reads a whole-number option of `command`; says what is wrong as a usage
// error, with where the usage is, when it is not one.
std::optional<std::int64_t> whole_option(const char* command, const char* name, const std::string& text,
                                         std::int64_t lo, std::int64_t hi);

// Whether a file's name is given, not empty: says so as a usage error of
// `command` where it is empty (`what`: "--html", "a report FILE").
bool file_named(const char* command, const std::string& what, const std::string& name);

// The commands, in the order the help lists them.
Command add_solve(CLI::App& app);
Command add_calibrate(CLI::App& app);
Command add_compare(CLI::App& app);
Command add_show(CLI::App& app);
Command add_limits(CLI::App& app);
Command add_run(CLI::App& app);
Command add_check_run(CLI::App& app);
