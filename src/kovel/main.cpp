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
#include "kovel/limits.h"
#include "kovel/machine.h"
#include "kovel/output.h"
#include "kovel/report.h"
#include "kovel/solve.h"
#include "kovel/text.h"
#include "platform/cpuclock.h"
#include "platform/system.h"

namespace {

// Reads a whole-number option, or reports a usage error.
bool wholeoption(const char* name, const std::string& text, std::int64_t lo, std::int64_t hi,
                 std::int64_t& value) {
  if (const auto error = parsewhole(text, lo, hi, value)) {
    complain(std::string(name) + ": " + *error);
    return false;
  }
  return true;
}

int run(int argc, char** argv) {
  CLI::App app{"kovel: the calibration benchmark's engine. Solves four-in-a-row positions, "
               "calibrates this machine with a report that can be kept, compares calibrations "
               "of many machines, and prints solver time limits.",
               "kovel"};
  const std::string version = "kovel " + buildfacts().version;
  app.set_version_flag("--version", version);
  app.require_subcommand(0, 1);

  bool solvejson = false;
  std::vector<std::string> positions;
  CLI::App* solvecmd = app.add_subcommand(
      "solve", "Solve positions given as column digits 1-7 from the empty board (player 0 "
               "first), from the arguments or streamed one per line from standard input; "
               "\"start\" is the starting position");
  solvecmd->add_flag("--json", solvejson, "One JSON object per line");
  solvecmd->add_option("MOVES", positions, "Positions to solve");

  CalibrateOptions calibrate;
  std::string runstext = "3";
  CLI::App* calibratecmd = app.add_subcommand(
      "calibrate", "Run the benchmark search several times, each in a fresh process, verify its "
                   "work, judge the conditions and print the time-limit table from the median");
  calibratecmd->add_option("--runs", runstext, "Number of runs, 1 to 1000 (default 3)");
  calibratecmd->add_flag("--json", calibrate.asjson, "Print the whole report as JSON");
  calibratecmd->add_option("--output", calibrate.output, "Write the report to FILE")
      ->type_name("FILE");
  calibratecmd->add_option("--label", calibrate.label, "Name of this machine in the report "
                                                       "(default: the host name)");
  calibratecmd->add_flag("--strict", calibrate.strict, "Exit with status 3 when there are warnings");

  bool limitsjson = false;
  std::string msecstext;
  CLI::App* limitscmd =
      app.add_subcommand("limits", "Print the time-limit table for a measured msecs value");
  limitscmd->add_option("--msecs", msecstext, "Measured value, 1 to 2147483647")->required();
  limitscmd->add_flag("--json", limitsjson, "One JSON object");

  CompareOptions compare;
  bool markdown = false, comparejson = false;
  CLI::App* comparecmd =
      app.add_subcommand("compare", "Compare calibration reports written by calibrate --output");
  comparecmd->add_option("REPORT", compare.files, "Report files (one at least)");
  comparecmd->add_option("--baseline", compare.baseline,
                         "Label of the report the others are compared with (default: the first)");
  CLI::Option* md = comparecmd->add_flag("--markdown", markdown, "A Markdown table with all limits");
  comparecmd->add_flag("--json", comparejson, "The rows as JSON")->excludes(md);
  comparecmd->add_option("--svg", compare.svg, "Also draw the comparison as an SVG chart in FILE")
      ->type_name("FILE");

  for (CLI::App* cmd : {solvecmd, calibratecmd, limitscmd, comparecmd})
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
    return writeout(app.help()) ? 0 : EXIT_FAILED;
  } catch (const CLI::CallForAllHelp&) {
    return writeout(app.help("", CLI::AppFormatMode::All)) ? 0 : EXIT_FAILED;
  } catch (const CLI::CallForVersion&) {
    return writeout(version + "\n") ? 0 : EXIT_FAILED;
  } catch (const CLI::ParseError& e) {
    complain(printable(e.what(), Shown::Utf8) + " (kovel --help shows the usage)");
    return EXIT_USAGE;
  }

  if (!trailing.empty() && !*solvecmd && !*comparecmd) {
    complain("unexpected arguments after -- (kovel --help shows the usage)");
    return EXIT_USAGE;
  }
  if (*solvecmd) {
    positions.insert(positions.end(), trailing.begin(), trailing.end());
    return runsolve(positions, solvejson);
  }
  if (*calibratecmd) {
    std::int64_t runs = 0;
    if (!wholeoption("--runs", runstext, 1, 1000, runs)) return EXIT_USAGE;
    calibrate.runs = static_cast<int>(runs);
    if (calibrate.label)
      if (const auto problem = labelproblem(*calibrate.label, LABEL_MAX_BYTES)) {
        complain("--label: the label " + *problem + " (a label is UTF-8 text of 1 to " +
                 std::to_string(LABEL_MAX_BYTES) + " bytes without control characters)");
        return EXIT_USAGE;
      }
    return runcalibrate(calibrate);
  }
  if (*limitscmd) {
    std::int64_t msecs = 0;
    if (!wholeoption("--msecs", msecstext, 1, 2147483647, msecs)) return EXIT_USAGE;
    return runlimits(static_cast<std::int32_t>(msecs), limitsjson);
  }
  if (*comparecmd) {
    compare.files.insert(compare.files.end(), trailing.begin(), trailing.end());
    if (compare.files.empty()) {
      complain("compare needs at least one REPORT file (kovel --help shows the usage)");
      return EXIT_USAGE;
    }
    compare.format = markdown      ? CompareFormat::Markdown
                     : comparejson ? CompareFormat::Json
                                   : CompareFormat::Text;
    return runcompare(compare);
  }
  complain("a command is required: solve, calibrate, compare or limits (kovel --help shows the "
           "usage)");
  return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  platform::setupstdio();
  try {
    // The arguments as UTF-8 whatever the system hands over.
    std::vector<std::string> args = platform::arguments(argc, argv);
    if (args.size() == 2 && args[1] == platform::CHILD_ARGUMENT) return answercalibrationchild();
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
