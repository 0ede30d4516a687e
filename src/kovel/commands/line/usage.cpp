#include "kovel/commands/line/usage.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/text/escape.h"
#include "kovel/text/suggest.h"

namespace {

// The commands' names, as the parser has them.
std::vector<std::string> command_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* cmd : app.get_subcommands({})) names.push_back(cmd->get_name());
  return names;
}

// The command of that name, or nothing.
const CLI::App* find_command(const CLI::App& app, const std::optional<std::string>& name) {
  if (!name) return nullptr;
  for (const CLI::App* cmd : app.get_subcommands({}))
    if (cmd->get_name() == *name) return cmd;
  return nullptr;
}


// The long option names a command takes, for suggestions.
std::vector<std::string> option_names(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options())
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  return names;
}

// An unknown command or option, with the candidate it most likely meant.
std::string unknown_text(const char* what, const std::string& word,
                         const std::vector<std::string>& candidates) {
  const std::string shown = printable(word, Shown::Utf8);
  std::string text = std::string("unknown ") + what + " " +
                     (word.starts_with("-") ? shown : "\"" + shown + "\"");
  if (const auto guess = closest_word(word, candidates)) text += "; did you mean " + *guess + "?";
  return text;
}

// Of the parser's list of arguments it did not expect (in no set order),
// the one that stands first on the command line; the list as it is where
// none can be told apart.
std::string first_extra(const std::string& extras, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at <= extras.size();) {
    const std::size_t space = std::min(extras.find(' ', at), extras.size());
    words.push_back(extras.substr(at, space - at));
    at = space + 1;
  }
  for (const std::string& arg : args)
    if (std::find(words.begin(), words.end(), arg) != words.end()) return arg;
  return extras;
}

}  // namespace

std::string command_required_text(const CLI::App& app) {
  const std::vector<std::string> names = command_names(app);
  std::string list;
  for (std::size_t i = 0; i < names.size(); i++)
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return "a command is required: " + list + help_hint(std::nullopt);
}

// An option before the command that kovel itself does not take.
std::optional<std::string> stray_option(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i][0] == '-'; i++) {
    const std::string_view arg = argv[i];
    if (arg != "-h" && arg != "--help" && arg != "-V" && arg != "--version")
      return std::string(arg.substr(0, arg.find('=')));
  }
  return std::nullopt;
}

// The command named on the command line: the first argument that is not an
// option, as kovel's own options take no value.
std::optional<std::string> named_command(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (argv[i][0] != '-') return std::string(argv[i]);
  return std::nullopt;
}

// A usage error the parser found, said in kovel's words: what is wrong, a
// guess at what was meant where one is close, and where the usage is.
std::string usage_error_text(const CLI::ParseError& error, const CLI::App& app,
                             const std::optional<std::string>& command,
                             const std::optional<std::string>& stray_option,
                             const std::vector<std::string>& args) {
  const CLI::App* cmd = find_command(app, command);
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // "The following argument(s) was/were not expected: A B"
    const std::size_t colon = what.find(": ");
    std::string extra = first_extra(colon == std::string::npos ? what : what.substr(colon + 2), args);
    if (const std::size_t space = extra.find(' '); space != std::string::npos && extra[0] == '-')
      extra.resize(space);
    const std::string shown = printable(extra, Shown::Utf8);
    if (extra.starts_with("-")) {
      return unknown_text("option", extra.substr(0, extra.find('=')),
                          option_names(cmd != nullptr ? *cmd : app)) +
             help_hint(cmd != nullptr ? command : std::nullopt);
    }
    if (cmd == nullptr)
      return unknown_text("command", extra, command_names(app)) + " (kovel --help lists the commands)";
    return "unexpected argument \"" + shown + "\"" + help_hint(command);
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // "--runs: 1 required N missing"
    const std::string name = what.substr(0, what.find(':'));
    // An option of one value given again reads to the parser as one that
    // lacks its value.
    const auto given = std::count_if(args.begin(), args.end(), [&](const std::string& arg) {
      return arg == name || arg.starts_with(name + "=");
    });
    if (given > 1) return printable(name, Shown::Utf8) + " was given twice; give it once" + help_hint(command);
    std::string value = "a value";
    if (cmd != nullptr)
      if (const CLI::Option* option = cmd->get_option_no_throw(name))
        value = option->get_type_name();
    return printable(name, Shown::Utf8) + " needs a value: " + value + help_hint(command);
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    if (cmd == nullptr && command)
      return unknown_text("command", *command, command_names(app)) + " (kovel --help lists the commands)";
    if (cmd == nullptr && stray_option)
      return unknown_text("option", *stray_option, option_names(app)) + help_hint(std::nullopt);
    if (cmd == nullptr) return command_required_text(app);
    // The parser asks for a command's required argument before it looks at
    // options it does not know: an unknown option is named first.
    const std::vector<std::string> known = option_names(*cmd);
    for (const std::string& arg : args)
      if (arg.starts_with("--") && arg != "--help" && arg != "--version" &&
          std::find(known.begin(), known.end(), arg.substr(0, arg.find('='))) == known.end())
        return unknown_text("option", arg.substr(0, arg.find('=')), known) + help_hint(command);
    if (cmd->get_name() == "show") return "show needs a report FILE" + help_hint(command);
    return printable(what, Shown::Utf8) + help_hint(command);
  }
  return printable(what, Shown::Utf8) + help_hint(cmd != nullptr ? command : std::nullopt);
}

