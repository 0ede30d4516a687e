// kovel: the calibration benchmark's engine for the people who rely on it.
// Parses the command line and hands over to one command.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "kovel/calibrate.h"
#include "kovel/compare.h"
#include "kovel/build.h"
#include "kovel/limits.h"
#include "kovel/output.h"
#include "kovel/report.h"
#include "kovel/solve.h"
#include "kovel/text.h"
#include "platform/cpuclock.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// Reads a whole-number option; reports a usage error when it is not one.
std::optional<std::int64_t> whole_option(const char* name, const std::string& text,
                                         std::int64_t lo, std::int64_t hi) {
  // A problem is reported here under the option's name, so a caller that gets nothing back has
  // only to return the usage status.
  const WholeNumber n = parse_whole(text, lo, hi);
  if (n.problem) {
    complain(std::string(name) + ": " + n.problem->message);
    return std::nullopt;
  }
  return n.value;
}

// The exit statuses every command shares, for the foot of its help.
constexpr char EXIT_STATUSES[] =
    "Exit status:\n"
    "  0  done\n"
    "  1  a failure, named on standard error (a bad input, a file that cannot\n"
    "     be read or written, a run that failed)\n"
    "  2  a usage error\n";

// Binds the options to local variables, splits off what follows "--", parses the rest and hands
// over to the command that was named, whose result becomes the exit status. CLI11 keeps references
// to the variables and fills them during parse, so they must outlive that call and hold the user's
// choices only after it.
int run(int argc, char** argv) {
  CLI::App app{"kovel: the calibration benchmark's engine for the people who rely on it.\n"
               "It solves four-in-a-row positions, calibrates this machine with a report\n"
               "that can be kept, compares the calibrations of many machines, and prints\n"
               "solver time limits.",
               "kovel"};
  const std::string version = "kovel " + build_facts().kovel_version;
  app.set_version_flag("-V,--version", version);
  // Zero commands pass the parser, so that a bare kovel reaches the complaint at the end of this
  // function, which lists the commands.
  app.require_subcommand(0, 1);
  app.footer("Run 'kovel COMMAND --help' for a command's options, examples and exit\n"
             "statuses.");

  bool solve_json = false;
  std::vector<std::string> positions;
  CLI::App* solve_command =
      app.add_subcommand("solve", "Solve positions of one's own, exactly");
  solve_command->add_flag("--json", solve_json, "One JSON object per line");
  solve_command->add_option("MOVES", positions,
                            "Positions as column digits 1 to 7, played from\n"
                            "the empty board, the first player first; \"start\"\n"
                            "is the empty board. Without MOVES, one position\n"
                            "a line is read from standard input")
      ->type_name("");
  solve_command->footer(std::string("Examples:\n"
                                    "  kovel solve 4455          the first player wins\n"
                                    "  kovel solve < games.txt   one answer a line, as lines arrive\n\n") +
                        EXIT_STATUSES);

  CalibrateOptions calibrate;
  // Kept as text, so that the default and a typed value pass the same check in whole_option after
  // parsing.
  std::string runs_text = "3";
  CLI::App* calibrate_command = app.add_subcommand(
      "calibrate", "Measure this machine and print its time limits");
  calibrate_command->add_option("--runs", runs_text, "Number of runs, 1 to 1000 (default 3)")
      ->type_name("N");
  calibrate_command->add_flag("--json", calibrate.as_json, "Print the whole report as JSON");
  calibrate_command->add_option("--output", calibrate.output, "Write the report to FILE")
      ->type_name("FILE");
  calibrate_command->add_option("--label", calibrate.label,
                                "Name of this machine in the report (default:\nthe host name)")
      ->type_name("LABEL");
  calibrate_command->add_flag("--strict", calibrate.strict, "Exit with status 3 when there are warnings");
  calibrate_command->add_flag("--quiet", calibrate.quiet, "No progress line on the terminal");
  calibrate_command->footer(
      std::string("Each run searches the benchmark position in a fresh process, in about\n"
                  "25 s on a current machine: about 75 s with the default 3 runs.\n\n"
                  "Examples:\n"
                  "  kovel calibrate --label my-laptop --output my-laptop.json\n"
                  "  kovel calibrate --runs 5 --strict --json\n\n") +
      EXIT_STATUSES + "  3  with --strict: calibrated, with warnings\n");

  bool limits_as_json = false;
  std::string msecs_text;
  CLI::App* limits_command =
      app.add_subcommand("limits", "Print the time limits for a measured time");
  limits_command
      ->add_option("--msecs", msecs_text,
                   "The measured time of the search in ms plus one,\n1 to 2147483647: a report's "
                   "median, or the\nmsecs= that kovel solve prints")
      ->type_name("MS")
      ->required();
  limits_command->add_flag("--json", limits_as_json, "One JSON object");
  limits_command->footer(std::string("Example:\n"
                                     "  kovel limits --msecs 21000\n\n") +
                         EXIT_STATUSES);

  CompareOptions compare;
  // Two flags and not one format, so that giving both can be noticed and refused after parsing.
  bool markdown = false, compare_json = false;
  CLI::App* compare_command =
      app.add_subcommand("compare", "Compare the reports of many machines");
  // Not marked as required: the files may all stand after "--", where the parser does not see
  // them, so the check for an empty list waits until both lists are joined.
  compare_command->add_option("REPORT", compare.files, "Report files written by calibrate --output")
      ->type_name("FILE");
  compare_command
      ->add_option("--baseline", compare.baseline,
                   "Label of the report the others are compared\nwith (default: the first "
                   "report without a\ndoubt)")
      ->type_name("LABEL");
  compare_command->add_flag("--markdown", markdown, "A Markdown table with all limits");
  compare_command->add_flag("--json", compare_json, "The comparison as JSON");
  compare_command->add_option("--svg", compare.svg, "Also draw the comparison as an SVG chart")
      ->type_name("FILE");
  compare_command->footer(std::string("Examples:\n"
                                      "  kovel compare reports/*.json\n"
                                      "  kovel compare --markdown --svg chart.svg reports/*.json\n\n") +
                          EXIT_STATUSES);

  // The flag set on app is not taken after a command's name, so each command gets its own for
  // "kovel solve --version".
  for (CLI::App* cmd : {solve_command, calibrate_command, limits_command, compare_command})
    cmd->set_version_flag("-V,--version", version);

  // Everything after "--" is a position or a report file, even when it looks
  // like an option; the parser sees only what comes before it.
  int parsed = argc;
  // Only the first "--" splits: in "kovel compare a.json -- -b.json" it has index 3, so the parser
  // gets three arguments and trailing holds "-b.json". A second "--" would be an ordinary entry of
  // trailing.
  for (int i = 1; i < argc; i++)
    if (std::string_view(argv[i]) == "--") {
      parsed = i;
      break;
    }
  // Skips the "--" itself. Without one, parsed is argc and parsed + 1 would point beyond the end
  // of the list; std::min holds it at argc, which gives an empty list.
  const std::vector<std::string> trailing(argv + std::min(parsed + 1, argc), argv + argc);

  try {
    // CLI11 reports requests for help and version by throwing, too. Their types derive from
    // ParseError, so their handlers must come before its own, or a request for help would end as a
    // usage error.
    app.parse(parsed, argv);
  } catch (const CLI::CallForHelp&) {
    // help() passes on to the command when one was named, so "kovel solve --help" prints that
    // command's text.
    return write_out(app.help()) ? 0 : EXIT_FAILED;
  } catch (const CLI::CallForAllHelp&) {
    return write_out(app.help("", CLI::AppFormatMode::All)) ? 0 : EXIT_FAILED;
  } catch (const CLI::CallForVersion&) {
    return write_out(version + "\n") ? 0 : EXIT_FAILED;
  } catch (const CLI::ParseError& e) {
    complain(printable(e.what(), Shown::Utf8) + " (kovel --help shows the usage)");
    return EXIT_USAGE;
  }

  // A command tests true when it was named on the command line. With no command at all, trailing
  // arguments are refused here too, ahead of the complaint about the missing command.
  if (!trailing.empty() && !*solve_command && !*compare_command) {
    complain("unexpected arguments after -- (kovel --help shows the usage)");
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
    // Checked before the runs start, so that an unusable label does not cost their time first.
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
    // The upper bound is the largest std::int32_t, so the cast loses nothing.
    return run_limits(static_cast<std::int32_t>(*msecs), limits_as_json);
  }
  if (*compare_command) {
    compare.files.insert(compare.files.end(), trailing.begin(), trailing.end());
    if (compare.files.empty()) {
      complain("compare needs at least one report FILE (kovel compare --help shows the usage)");
      return EXIT_USAGE;
    }
    if (markdown && compare_json) {
      complain("--markdown and --json cannot be given together (kovel compare --help shows the "
               "usage)");
      return EXIT_USAGE;
    }
    compare.format = markdown      ? CompareFormat::Markdown
                     : compare_json ? CompareFormat::Json
                                   : CompareFormat::Text;
    return run_compare(compare);
  }
  complain("a command is required: solve, calibrate, compare or limits (kovel --help shows the "
           "usage)");
  return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  platform::setup_stdio();
  try {
    // The arguments as UTF-8 whatever the system hands over.
    std::vector<std::string> args = platform::arguments(argc, argv);
    // This process is a calibration child when it has that one argument alone, which is tested
    // before the command line parser could refuse it. The answer goes straight to the descriptor,
    // and the returned status becomes the exit status.
    if (args.size() == 2 && args[1] == platform::CHILD_ARGUMENT)
      return answer_calibration_child(platform::STDOUT_DESCRIPTOR);
    std::vector<char*> pointers;
    // The pointers lead into the strings of args, which must stay unchanged while run uses them.
    // The closing null follows the convention for argv and is not counted in the size passed on.
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return run(static_cast<int>(args.size()), pointers.data());
  } catch (const std::bad_alloc&) {
    // Sends out what is still buffered for standard output before the complaint is written.
    std::fflush(stdout);
    complain("out of memory");
    return EXIT_FAILED;
  }
}
