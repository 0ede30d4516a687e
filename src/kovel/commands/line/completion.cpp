#include "kovel/commands/line/completion.h"

#include <optional>
#include <vector>

#include "kovel/report/verdict.h"
#include "kovel/text/join.h"

namespace {

// What the shells need of an option, read from the parser.
struct OptionShape {
  std::vector<std::string> longs, shorts;  // "--json"; "-h"
  bool takes_value = false;
  bool file = false;                 // its value is a FILE
  std::vector<std::string> words;    // the words its value may be, as "auto" of auto|N
  std::string value_name;            // "N"
  std::string description;
};

struct CommandShape {
  std::string name, description;
  std::vector<OptionShape> options;
  bool reads_reports = false;  // its arguments are report files
  bool many = false;           // of which it takes many
  std::string argument;        // the arguments' name, "REPORT" or "MOVES"
};

// An option as the parser holds it, with the kind its command declared
// for its value.
OptionShape option_shape(const CLI::Option& opt, const ValueKinds& kinds) {
  OptionShape o;
  for (const std::string& name : opt.get_lnames()) o.longs.push_back("--" + name);
  for (const std::string& name : opt.get_snames()) o.shorts.push_back("-" + name);
  o.takes_value = opt.get_expected_max() != 0;
  o.value_name = opt.get_type_name();  // as the help shows it
  if (const auto kind = kinds.find(&opt); kind != kinds.end()) {
    o.file = kind->second.file;
    o.words = kind->second.words;
  }
  o.description = opt.get_description();
  return o;
}

// kovel's own options (help and version) and each command.
struct LineShape {
  std::vector<OptionShape> own;
  std::vector<CommandShape> commands;
};

LineShape line_shape(const CommandLine& whole) {
  LineShape line;
  for (const CLI::Option* opt : whole.app.get_options())
    if (opt->nonpositional()) line.own.push_back(option_shape(*opt, {}));
  for (const Command& command : whole.commands) {
    const CLI::App* sub = command.app;
    CommandShape c;
    c.name = sub->get_name();
    c.description = sub->get_description();
    for (const CLI::Option* opt : sub->get_options()) {
      if (opt->nonpositional()) {
        c.options.push_back(option_shape(*opt, command.values));
      } else {
        c.argument = opt->get_name();
        const auto kind = command.values.find(opt);
        c.reads_reports = kind != command.values.end() && kind->second.file;
        c.many = opt->get_items_expected_max() > 1;
      }
    }
    line.commands.push_back(std::move(c));
  }
  return line;
}

std::string longs_of(const std::vector<OptionShape>& options, bool (*which)(const OptionShape&)) {
  std::vector<std::string> names;
  for (const OptionShape& o : options)
    if (which(o)) names.insert(names.end(), o.longs.begin(), o.longs.end());
  return join(names, " | ");
}

// Text in a shell's single quotes: bash and zsh end the quote around an
// apostrophe, fish escapes it.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string fish_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

constexpr char GENERATED[] = "kovel-generate makes this file from kovel's own command line; do not edit it.";

// What bash completes after `prev` within one command, where it is an
// option's name.
std::string bash_values(const CommandShape& c) {
  std::string cases;
  const std::string files = longs_of(c.options, [](const OptionShape& o) { return o.file; });
  if (!files.empty())
    cases += "        " + files + ") compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
  for (const OptionShape& o : c.options)
    if (o.takes_value && !o.file && !o.words.empty())
      cases += "        " + join(o.longs, " | ") + ") COMPREPLY=($(compgen -W \"" + join(o.words, " ") +
               "\" -- \"$cur\")); return ;;\n";
  const std::string free = longs_of(c.options, [](const OptionShape& o) {
    return o.takes_value && !o.file && o.words.empty();
  });
  if (!free.empty()) cases += "        " + free + ") return ;;\n";
  if (cases.empty()) return "";
  return "      case $prev in\n" + cases + "      esac\n";
}

}  // namespace

std::string bash_completion(const CommandLine& whole) {
  const LineShape line = line_shape(whole);
  std::vector<std::string> own, commands;
  for (const OptionShape& o : line.own) own.insert(own.end(), o.longs.begin(), o.longs.end());
  for (const CommandShape& c : line.commands) commands.push_back(c.name);
  std::string out = std::string("# Bash completion for kovel: its commands, each command's options, and file\n"
                                "# names where a file is asked for (reports, the output, the chart, the page).\n# ") +
                    GENERATED + "\n"
                    "_kovel() {\n"
                    "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                    "  local command=\"\" i\n"
                    "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
                    "    case ${COMP_WORDS[i]} in\n"
                    "      --) break ;;\n"
                    "      -*) ;;\n"
                    "      *) command=${COMP_WORDS[i]}; break ;;\n"
                    "    esac\n"
                    "  done\n"
                    "  COMPREPLY=()\n"
                    "  if [[ -z $command ]]; then\n"
                    "    if [[ $cur == -* ]]; then\n"
                    "      COMPREPLY=($(compgen -W \"" + join(own, " ") + "\" -- \"$cur\"))\n"
                    "    else\n"
                    "      COMPREPLY=($(compgen -W \"" + join(commands, " ") + "\" -- \"$cur\"))\n"
                    "    fi\n"
                    "    return\n"
                    "  fi\n"
                    "  local options=\"\" reports=\"\"\n"
                    "  case $command in\n";
  for (const CommandShape& c : line.commands) {
    std::vector<std::string> names;
    for (const OptionShape& o : c.options) names.insert(names.end(), o.longs.begin(), o.longs.end());
    out += "    " + c.name + ")\n" + bash_values(c) + "      options=\"" + join(names, " ") + "\"" +
           (c.reads_reports ? " reports=1" : "") + " ;;\n";
  }
  return out + "    *) return ;;\n"
               "  esac\n"
               "  if [[ $cur == -* ]]; then\n"
               "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
               "  elif [[ -n $reports ]]; then\n"
               "    # Reports: JSON files, and directories on the way to them.\n"
               "    compopt -o filenames 2>/dev/null\n"
               "    COMPREPLY=($(compgen -f -X '!*.json' -- \"$cur\") $(compgen -d -- \"$cur\"))\n"
               "  fi\n"
               "}\n"
               "complete -F _kovel kovel\n";
}

namespace {

// One option as zsh's _arguments takes it.
std::string zsh_spec(const OptionShape& o) {
  std::string description;
  for (const char c : o.description) {
    if (c == '[' || c == ']' || c == '\\') description += '\\';
    description += c;
  }
  std::string value;
  if (o.file) value = ":" + o.value_name + ":_files";
  else if (o.takes_value) value = ":" + o.value_name + ":" + (o.words.empty() ? "" : "(" + join(o.words, " ") + ")");
  std::vector<std::string> names = o.shorts;
  names.insert(names.end(), o.longs.begin(), o.longs.end());
  if (names.size() == 1) return quoted(names[0] + "[" + description + "]" + value);
  // -h and --help alike: either ends the line.
  return quoted("(- *)") + "{" + join(names, ",") + "}" + quoted("[" + description + "]" + value);
}

}  // namespace

std::string zsh_completion(const CommandLine& whole) {
  const LineShape line = line_shape(whole);
  std::string out = std::string("#compdef kovel\n"
                                "# Zsh completion for kovel: its commands, each command's options, and file\n"
                                "# names where a file is asked for.\n# ") +
                    GENERATED + "\nlocal -a commands\ncommands=(\n";
  for (const CommandShape& c : line.commands) out += "  " + quoted(c.name + ":" + c.description) + "\n";
  out += ")\nlocal -a common\ncommon=(";
  std::vector<std::string> own;
  for (const OptionShape& o : line.own) own.push_back(zsh_spec(o));
  out += join(own, " ") + ")\n\n"
         "if (( CURRENT == 2 )); then\n"
         "  _describe -t commands 'kovel command' commands\n"
         "  _arguments $common\n"
         "  return\n"
         "fi\n"
         "case $words[2] in\n";
  for (const CommandShape& c : line.commands) {
    out += "  " + c.name + ") _arguments $common";
    for (const OptionShape& o : c.options)
      if (o.longs != std::vector<std::string>{"--help"} && o.longs != std::vector<std::string>{"--version"})
        out += " \\\n    " + zsh_spec(o);
    if (!c.argument.empty()) {
      std::string argument = c.argument;
      for (char& ch : argument) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      out += " \\\n    " + quoted((c.many ? "*:" : ":") + argument + ":" +
                                    (c.reads_reports ? "_files -g \"*.json\"" : ""));
    }
    out += " ;;\n";
  }
  return out + "esac\n";
}

std::string fish_completion(const CommandLine& whole) {
  const LineShape line = line_shape(whole);
  std::vector<std::string> names;
  for (const CommandShape& c : line.commands) names.push_back(c.name);
  std::string out = std::string("# Fish completion for kovel: its commands, each command's options, and file\n"
                                "# names where a file is asked for.\n# ") +
                    GENERATED + "\nset -l commands " + join(names, " ") + "\ncomplete -c kovel -f\n";
  for (const CommandShape& c : line.commands)
    out += "complete -c kovel -n \"not __fish_seen_subcommand_from $commands\" -a " + c.name + " -d " +
           fish_quoted(c.description) + "\n";
  const auto option_line = [](const std::string& condition, const OptionShape& o) {
    std::string l = "complete -c kovel" + condition;
    for (const std::string& s : o.shorts) l += " -s " + s.substr(1);
    for (const std::string& s : o.longs) l += " -l " + s.substr(2);
    if (o.file) l += " -r -F";
    else if (o.takes_value) l += " -x" + (o.words.empty() ? "" : " -a " + fish_quoted(join(o.words, " ")));
    return l + " -d " + fish_quoted(o.description) + "\n";
  };
  for (const OptionShape& o : line.own) out += option_line("", o);
  for (const CommandShape& c : line.commands) {
    const std::string condition = " -n '__fish_seen_subcommand_from " + c.name + "'";
    for (const OptionShape& o : c.options)
      if (o.longs != std::vector<std::string>{"--help"} && o.longs != std::vector<std::string>{"--version"})
        out += option_line(condition, o);
    if (c.reads_reports) out += "complete -c kovel" + condition + " -F\n";
  }
  return out;
}

std::string warnings_man_section() {
  std::string out =
      "[WARNINGS]\n"
      "A calibration ends with a verdict: stable, or one warning for each doubt,\n"
      "each with a code that scripts can rely on.\n"
      ".BR compare \" and \" show\n"
      "recompute the warnings from each report's own data.\n";
  for (const VerdictCheck& check : verdict_checks())
    out += std::string(".TP\n.B ") + check.code + "\n" + check.summary + "\n";
  return out + ".PP\ndocs/warnings.md beside the README gives each threshold and why.\n";
}
