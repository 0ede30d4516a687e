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
  const WholeNumber n = parse_whole(text, lo, hi);
  if (n.problem) {
    complain(std::string(name) + ": " + n.problem->message);
    return std::nullopt;
  }
  return n.value;
}

int run(int argc, char** argv) {
  CLI::App app{"kovel: the calibration benchmark's engine. Solves four-in-a-row positions, "
               "calibrates this machine with a report that can be kept, compares calibrations "
               "of many machines, and prints solver time limits.",
               "kovel"};
  const std::string version = "kovel " + build_facts().kovel_version;
  app.set_version_flag("--version", version);
  app.require_subcommand(0, 1);

  bool solve_json = false;
  std::vector<std::string> positions;
  CLI::App* solve_command = app.add_subcommand(
      "solve", "Solve positions given as column digits 1-7 from the empty board (player 0 "
               "first), from the arguments or streamed one per line from standard input; "
               "\"start\" is the starting position");
  solve_command->add_flag("--json", solve_json, "One JSON object per line");
  solve_command->add_option("MOVES", positions, "Positions to solve");

  CalibrateOptions calibrate;
  std::string runs_text = "3";
  CLI::App* calibrate_command = app.add_subcommand(
      "calibrate", "Run the benchmark search several times, each in a fresh process, verify its "
                   "work, judge the conditions and print the time-limit table from the median");
  calibrate_command->add_option("--runs", runs_text, "Number of runs, 1 to 1000 (default 3)");
  calibrate_command->add_flag("--json", calibrate.as_json, "Print the whole report as JSON");
  calibrate_command->add_option("--output", calibrate.output, "Write the report to FILE")
      ->type_name("FILE");
  calibrate_command->add_option("--label", calibrate.label, "Name of this machine in the report "
                                                       "(default: the host name)");
  calibrate_command->add_flag("--strict", calibrate.strict, "Exit with status 3 when there are warnings");

  bool limits_as_json = false;
  std::string msecs_text;
  CLI::App* limits_command =
      app.add_subcommand("limits", "Print the time-limit table for a measured msecs value");
  limits_command->add_option("--msecs", msecs_text, "Measured value, 1 to 2147483647")->required();
  limits_command->add_flag("--json", limits_as_json, "One JSON object");

  CompareOptions compare;
  bool markdown = false, compare_json = false;
  CLI::App* compare_command =
      app.add_subcommand("compare", "Compare calibration reports written by calibrate --output");
  compare_command->add_option("REPORT", compare.files, "Report files (one at least)");
  compare_command->add_option("--baseline", compare.baseline,
                         "Label of the report the others are compared with (default: the first)");
  CLI::Option* md = compare_command->add_flag("--markdown", markdown, "A Markdown table with all limits");
  compare_command->add_flag("--json", compare_json, "The rows as JSON")->excludes(md);
  compare_command->add_option("--svg", compare.svg, "Also draw the comparison as an SVG chart in FILE")
      ->type_name("FILE");

  for (CLI::App* cmd : {solve_command, calibrate_command, limits_command, compare_command})
    cmd->set_version_flag("--version", version);

  // Everything after "--" is a position or a report file, even when it looks
  // like an option; the parser sees only what comes before it.
  int parsed = argc;
  for (int i = 1; i < argc; i++)
    if (std::string_view(argv[i]) == "--") {
      parsed = i;
      break;
    }
  const std::vector<std::string> trailing(argv + std::min(parsed + 1, argc), argv + argc);

  try {
    app.parse(parsed, argv);
  } catch (const CLI::CallForHelp&) {
    return write_out(app.help()) ? 0 : EXIT_FAILED;
  } catch (const CLI::CallForAllHelp&) {
    return write_out(app.help("", CLI::AppFormatMode::All)) ? 0 : EXIT_FAILED;
  } catch (const CLI::CallForVersion&) {
    return write_out(version + "\n") ? 0 : EXIT_FAILED;
  } catch (const CLI::ParseError& e) {
    complain(printable(e.what(), Shown::Utf8) + " (kovel --help shows the usage)");
    return EXIT_USAGE;
  }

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
  if (*compare_command) {
    compare.files.insert(compare.files.end(), trailing.begin(), trailing.end());
    if (compare.files.empty()) {
      complain("compare needs at least one REPORT file (kovel --help shows the usage)");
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
    if (args.size() == 2 && args[1] == platform::CHILD_ARGUMENT)
      return answer_calibration_child(platform::STDOUT_DESCRIPTOR);
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return run(static_cast<int>(args.size()), pointers.data());
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    complain("out of memory");
    return EXIT_FAILED;
  }
}
