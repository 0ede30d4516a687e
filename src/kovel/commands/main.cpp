// kovel: the calibration benchmark's engine for the people who rely on it.
// Parses the command line and hands over to one command.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "kovel/commands/calibrate.h"
#include "kovel/commands/compare.h"
#include "kovel/report/build.h"
#include "kovel/commands/limits.h"
#include "kovel/io/output.h"
#include "kovel/report/model.h"
#include "kovel/commands/show.h"
#include "kovel/commands/solve.h"
#include "kovel/text/text.h"
#include "platform/cpuclock.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// Reads a whole-number option; reports a usage error when it is not one.
std::optional<std::int64_t> whole_option(const char* name, const std::string& text,
                                         std::int64_t lo, std::int64_t hi) {
  const WholeNumber n = parse_whole(text, lo, hi);
  if (n.problem) {
    complain(std::string(name) + ": " + n.problem->message);
    return std::nullopt;
  }
  return n.value;
}

// The exit statuses every command shares, for the foot of its help. Long
// lines are wrapped to the terminal's width when the help is printed.
constexpr char EXIT_STATUSES[] =
    "Exit status:\n"
    "  0  done\n"
    "  1  a failure, named on standard error (a bad input, a file that cannot be read "
    "or written, a run that failed)\n"
    "  2  a usage error\n";

const std::vector<std::string> COMMANDS = {"solve", "calibrate", "compare", "show", "limits"};

// The width help and shown reports are laid out for: COLUMNS where the shell sets it, else the
// terminal's, else 80.
std::size_t output_width() {
  if (const char* columns = std::getenv("COLUMNS")) {
    const WholeNumber n = parse_whole(columns, 20, 1000);
    if (!n.problem) return static_cast<std::size_t>(n.value);
  }
  const std::optional<int> columns = platform::terminal_columns();
  return columns && *columns >= 20 ? static_cast<std::size_t>(*columns) : 80;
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

// The command of that name, or nothing.
const CLI::App* find_command(const CLI::App& app, const std::optional<std::string>& name) {
  if (!name) return nullptr;
  for (const CLI::App* cmd : app.get_subcommands({}))
    if (cmd->get_name() == *name) return cmd;
  return nullptr;
}

std::string help_hint(const std::optional<std::string>& command) {
  return " (kovel " + (command ? *command + " " : std::string()) + "--help shows the usage)";
}

// The long option names a command takes, for suggestions.
std::vector<std::string> option_names(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options())
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  return names;
}

constexpr char COMMAND_REQUIRED[] =
    "a command is required: solve, calibrate, compare, show or limits (kovel --help shows the "
    "usage)";

// An unknown command or option, with the candidate it most likely meant.
std::string unknown_text(const char* what, const std::string& word,
                         const std::vector<std::string>& candidates) {
  const std::string shown = printable(word, Shown::Utf8);
  std::string text = std::string("unknown ") + what + " " +
                     (word.starts_with("-") ? shown : "\"" + shown + "\"");
  if (const auto guess = closest_word(word, candidates)) text += "; did you mean " + *guess + "?";
  return text;
}

// A usage error the parser found, said in kovel's words: what is wrong, a
// guess at what was meant where one is close, and where the usage is.
std::string usage_error_text(const CLI::ParseError& error, const CLI::App& app,
                             const std::optional<std::string>& command,
                             const std::optional<std::string>& stray_option) {
  const CLI::App* cmd = find_command(app, command);
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // "The following argument(s) was/were not expected: A B"
    const std::size_t colon = what.find(": ");
    std::string extra = colon == std::string::npos ? what : what.substr(colon + 2);
    if (const std::size_t space = extra.find(' '); space != std::string::npos && extra[0] == '-')
      extra.resize(space);
    const std::string shown = printable(extra, Shown::Utf8);
    if (extra.starts_with("-")) {
      return unknown_text("option", extra.substr(0, extra.find('=')),
                          option_names(cmd != nullptr ? *cmd : app)) +
             help_hint(cmd != nullptr ? command : std::nullopt);
    }
    if (cmd == nullptr)
      return unknown_text("command", extra, COMMANDS) + " (kovel --help lists the commands)";
    return "unexpected argument \"" + shown + "\"" + help_hint(command);
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // "--runs: 1 required N missing"
    const std::string name = what.substr(0, what.find(':'));
    std::string value = "a value";
    if (cmd != nullptr)
      if (const CLI::Option* option = cmd->get_option_no_throw(name))
        value = option->get_type_name();
    return printable(name, Shown::Utf8) + " needs a value: " + value + help_hint(command);
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    if (cmd == nullptr && command)
      return unknown_text("command", *command, COMMANDS) + " (kovel --help lists the commands)";
    if (cmd == nullptr && stray_option)
      return unknown_text("option", *stray_option, option_names(app)) + help_hint(std::nullopt);
    if (cmd == nullptr) return COMMAND_REQUIRED;
    if (cmd->get_name() == "show") return "show needs a report FILE" + help_hint(command);
    return printable(what, Shown::Utf8) + help_hint(command);
  }
  return printable(what, Shown::Utf8) + help_hint(cmd != nullptr ? command : std::nullopt);
}

int run(int argc, char** argv) {
  CLI::App app{"kovel: the calibration benchmark's engine for the people who rely on it. It "
               "solves four-in-a-row positions, calibrates this machine with a report that can "
               "be kept, compares the calibrations of many machines, shows one in full, and "
               "prints solver time limits.",
               "kovel"};
  const std::string version = "kovel " + build_facts().kovel_version;
  app.set_version_flag("-V,--version", version);
  app.require_subcommand(1);
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("Positionals", "Arguments");
  // Options and their descriptions in two columns; on a narrow terminal the
  // first narrows, so that descriptions keep room.
  const std::size_t width = output_width();
  app.get_formatter()->column_width(std::clamp<std::size_t>(width * 2 / 5, 16, 30));
  app.footer(std::string("Run 'kovel COMMAND --help' for a command's options and examples.\n\n") +
             EXIT_STATUSES + "  3  calibrate --strict: calibrated, with warnings\n");

  bool solve_json = false;
  std::vector<std::string> positions;
  CLI::App* solve_command =
      app.add_subcommand("solve", "Solve positions of one's own, exactly");
  solve_command->add_flag("--json", solve_json, "One JSON object per line");
  solve_command->add_option("MOVES", positions,
                            "Positions as column digits 1 to 7, played from the empty board, "
                            "the first player first; \"start\" is the empty board. Without "
                            "MOVES, one position a line is read from standard input")
      ->type_name("");
  solve_command->footer(std::string("Each answer is win, loss or draw for the player to move "
                                    "next, with perfect play by both.\n\n"
                                    "Examples:\n"
                                    "  kovel solve 4455\n"
                                    "      The first player wins.\n"
                                    "  kovel solve < games.txt\n"
                                    "      One answer a line, as the lines arrive.\n\n") +
                        EXIT_STATUSES);

  CalibrateOptions calibrate;
  std::string runs_text = "3";
  CLI::App* calibrate_command = app.add_subcommand(
      "calibrate", "Measure this machine and print its time limits");
  calibrate_command->add_option("--runs", runs_text, "Number of runs, 1 to 1000 (default 3)")
      ->type_name("N");
  calibrate_command->add_flag("--json", calibrate.as_json, "Print the whole report as JSON");
  calibrate_command->add_option("--output", calibrate.output, "Write the report to FILE")
      ->type_name("FILE");
  calibrate_command->add_option("--label", calibrate.label,
                                "Name of this machine in the report (default: the host name)")
      ->type_name("LABEL");
  calibrate_command->add_flag("--strict", calibrate.strict, "Exit with status 3 when there are warnings");
  calibrate_command->add_flag("--quiet", calibrate.quiet, "No progress line on the terminal");
  calibrate_command->footer(
      std::string("Each run searches the benchmark position in a fresh process, in about 25 s "
                  "on a current machine: about 75 s with the default 3 runs.\n\n"
                  "Examples:\n"
                  "  kovel calibrate --label my-laptop --output my-laptop.json\n"
                  "      Calibrate, and keep the report to send.\n"
                  "  kovel calibrate --runs 5 --strict --json\n"
                  "      Five runs, the report as JSON, status 3 on a warning.\n\n") +
      EXIT_STATUSES + "  3  with --strict: calibrated, with warnings\n");

  CompareOptions compare;
  bool markdown = false, compare_json = false, csv = false;
  CLI::App* compare_command =
      app.add_subcommand("compare", "Compare the reports of many machines");
  compare_command->add_option("REPORT", compare.files, "Report files written by calibrate --output")
      ->type_name("FILE");
  compare_command
      ->add_option("--baseline", compare.baseline,
                   "Label of the report the others are compared with (default: the first "
                   "report without a doubt)")
      ->type_name("LABEL");
  compare_command->add_flag("--markdown", markdown, "A Markdown table with all limits");
  compare_command->add_flag("--json", compare_json, "The comparison as JSON");
  compare_command->add_flag("--csv", csv,
                            "The comparison as CSV for spreadsheets, with the columns of --json");
  compare_command->add_option("--svg", compare.svg, "Also draw the comparison as an SVG chart")
      ->type_name("FILE");
  compare_command->footer(std::string("Examples:\n"
                                      "  kovel compare reports/*.json\n"
                                      "      A table of the machines in the terminal.\n"
                                      "  kovel compare --markdown --svg chart.svg reports/*.json\n"
                                      "      A Markdown table to publish, and a chart.\n"
                                      "  kovel compare --csv reports/*.json > machines.csv\n"
                                      "      A file for a spreadsheet.\n\n") +
                          EXIT_STATUSES);

  std::string shown_report;
  CLI::App* show_command =
      app.add_subcommand("show", "Show one report in full, in words");
  show_command->add_option("REPORT", shown_report, "A report file written by calibrate --output")
      ->type_name("FILE")
      ->required();
  show_command->footer(std::string("Shows the machine, the build, each run with its conditions, "
                                   "each warning with what it means and what to do, and the "
                                   "time limits.\n\n"
                                   "Example:\n"
                                   "  kovel show reports/node17.json\n"
                                   "      Everything in the report of node17.\n\n") +
                       EXIT_STATUSES);

  bool limits_as_json = false;
  std::string msecs_text;
  CLI::App* limits_command =
      app.add_subcommand("limits", "Print the time limits for a measured time");
  limits_command
      ->add_option("--msecs", msecs_text,
                   "The measured time of the search in ms plus one, 1 to 2147483647: a "
                   "report's median (kovel show), or the msecs= that kovel solve prints")
      ->type_name("MS")
      ->required();
  limits_command->add_flag("--json", limits_as_json, "One JSON object");
  limits_command->footer(std::string("Example:\n"
                                     "  kovel limits --msecs 21000\n"
                                     "      The limits of a machine whose search took 21 s.\n\n") +
                         EXIT_STATUSES);

  for (CLI::App* cmd :
       {solve_command, calibrate_command, compare_command, show_command, limits_command}) {
    cmd->set_version_flag("-V,--version", version);
    cmd->group("Commands");
  }

  // Everything after "--" is a position or a report file, even when it looks
  // like an option; the parser sees only what comes before it.
  int parsed = argc;
  for (int i = 1; i < argc; i++)
    if (std::string_view(argv[i]) == "--") {
      parsed = i;
      break;
    }
  const std::vector<std::string> trailing(argv + std::min(parsed + 1, argc), argv + argc);
  const std::optional<std::string> command = named_command(parsed, argv);

  try {
    app.parse(parsed, argv);
  } catch (const CLI::CallForHelp&) {
    return write_out(wrap_lines(app.help(), width)) ? 0 : EXIT_FAILED;
  } catch (const CLI::CallForAllHelp&) {
    return write_out(wrap_lines(app.help("", CLI::AppFormatMode::All), width))
               ? 0
               : EXIT_FAILED;
  } catch (const CLI::CallForVersion&) {
    return write_out(version + "\n") ? 0 : EXIT_FAILED;
  } catch (const CLI::ParseError& e) {
    complain(usage_error_text(e, app, command, stray_option(parsed, argv)));
    return EXIT_USAGE;
  }

  if (!trailing.empty() && !*solve_command && !*compare_command && !*show_command) {
    complain("unexpected arguments after --" + help_hint(command));
    return EXIT_USAGE;
  }
  if (*solve_command) {
    positions.insert(positions.end(), trailing.begin(), trailing.end());
    return run_solve(positions, solve_json);
  }
  if (*calibrate_command) {
    const auto runs = whole_option("--runs", runs_text, 1, 1000);
    if (!runs) return EXIT_USAGE;
    calibrate.runs = static_cast<int>(*runs);
    if (calibrate.label)
      if (const auto problem = label_problem(*calibrate.label, LABEL_MAX_BYTES)) {
        complain("--label: the label " + problem->message + " (a label is UTF-8 text of 1 to " +
                 std::to_string(LABEL_MAX_BYTES) + " bytes without control characters)");
        return EXIT_USAGE;
      }
    return run_calibrate(calibrate);
  }
  if (*limits_command) {
    const auto msecs = whole_option("--msecs", msecs_text, 1, 2147483647);
    if (!msecs) return EXIT_USAGE;
    return run_limits(static_cast<std::int32_t>(*msecs), limits_as_json);
  }
  if (*show_command) {
    if (!trailing.empty()) {
      complain("show takes one report FILE" + help_hint(command));
      return EXIT_USAGE;
    }
    return run_show(shown_report, width);
  }
  if (*compare_command) {
    compare.files.insert(compare.files.end(), trailing.begin(), trailing.end());
    if (compare.files.empty()) {
      complain("compare needs at least one report FILE (kovel compare --help shows the usage)");
      return EXIT_USAGE;
    }
    if (markdown + compare_json + csv > 1) {
      complain("--markdown, --json and --csv cannot be given together (kovel compare --help "
               "shows the usage)");
      return EXIT_USAGE;
    }
    compare.format = markdown      ? CompareFormat::Markdown
                     : compare_json ? CompareFormat::Json
                     : csv          ? CompareFormat::Csv
                                    : CompareFormat::Text;
    return run_compare(compare);
  }
  complain(COMMAND_REQUIRED);
  return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  platform::setup_stdio();
  try {
    // The arguments as UTF-8 whatever the system hands over.
    std::vector<std::string> args = platform::arguments(argc, argv);
    if (args.size() == 2 && args[1] == platform::CHILD_ARGUMENT)
      return answer_calibration_child(platform::STDOUT_DESCRIPTOR);
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const int status = run(static_cast<int>(args.size()), pointers.data());
    // Started from the file manager on Windows, the window stays until read.
    platform::hold_console_window();
    return status;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    complain("out of memory");
    return EXIT_FAILED;
  }
}
