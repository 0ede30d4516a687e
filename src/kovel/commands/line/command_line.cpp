/*
 * Helpers the commands share: checks that print a usage error for the named command and tell the
 * caller to stop, and a declaration that sets an option's placeholder and its recorded kind
 * together.
 */
#include "kovel/commands/line/command_line.h"

#include "kovel/commands/line/usage.h"

#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/text/input.h"

std::optional<std::int64_t> whole_option(const char* command, const char* name, const std::string& text,
                                         std::int64_t lo, std::int64_t hi) {
  const WholeNumber n = parse_whole(text, lo, hi);
  if (n.problem) {
    complain(std::string(name) + ": " + n.problem->message + help_hint(command));
    return std::nullopt;
  }
  return n.value;
}

CLI::Option* taking(CLI::Option* option, const ValueKind& kind, ValueKinds& kinds) {
  std::string shown;
  // Each word brings its own bar: "auto" with N gives auto|N, and no words leave the bare name.
  for (const std::string& word : kind.words) shown += word + "|";
  option->type_name(shown + kind.name);
  kinds[option] = kind;
  return option;
}

bool file_named(const char* command, const std::string& what, const std::string& name) {
  if (!name.empty()) return true;
  complain(what + ": the file's name is empty" + help_hint(command));
  return false;
}
