// kovel compare's options and the checks of their values.
#include <filesystem>
#include <map>

#include "kovel/commands/compare.h"
#include "kovel/commands/line/command_line.h"
#include "kovel/commands/policy.h"
#include "kovel/io/made_file.h"
#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "driver/benchmark_definition.h"
#include "kovel/measure/progress.h"
#include "kovel/report/comparison.h"
#include "kovel/report/figures.h"
#include "kovel/report/model.h"
#include "kovel/text/input.h"
#include "kovel/text/numbers.h"
#include "platform/files.h"

namespace {

// A policy is a few lines of settings; anything larger is no policy.
constexpr std::size_t POLICY_MAX_BYTES = 64 * 1024;

// What compare's options hold before they are checked; those that mirror
// a key of the policy, by their name.
struct Values {
  CompareOptions options;
  bool markdown = false, json = false, csv = false;
  std::map<std::string, std::string> mirrored;
  std::optional<std::string> policy;
};

// --margin's help: the default's worth in seconds, on a machine whose run
// takes the reference time, which is what an organiser weighs in choosing.
std::string margin_help() {
  const double limit = limits_for(std::int32_t(REFERENCE_RUN_SECONDS * 1000)).back().seconds;
  return "Read a speed as fast as the baseline's where its whole interval lies within PCT percent of it (default " +
         format_number("%g", DEFAULT_MARGIN * 100) + ", the verdict's limit on a median's precision: at " +
         std::to_string(NURSE_COUNTS.back()) + " nurses, on a machine of " +
         format_number("%.0f", REFERENCE_RUN_SECONDS) + " s a run, " +
         format_number("%.0f", DEFAULT_MARGIN * limit) + " s of its " + format_number("%.0f", limit) + " s)";
}

// Declares compare's options, each with the kind of its value.
void declare_options(CLI::App* cmd, Values& v, ValueKinds& kinds) {
  CompareOptions& o = v.options;
  taking(cmd->add_option("REPORT", o.files, "Report files written by calibrate --output"), FILE_VALUE, kinds);
  taking(cmd->add_option("--baseline", v.mirrored["--baseline"],
                         "Label of the report the others are compared with (default: the accepted report of "
                         "the middle median)"),
         {"LABEL"}, kinds);
  taking(cmd->add_option("--min-version", v.mirrored["--min-version"],
                         "Leave out, each with the reason, the reports of a format older than N (1 to " +
                             std::to_string(REPORT_VERSION) + ", this kovel's)"),
         {"N"}, kinds);
  taking(cmd->add_option("--margin", v.mirrored["--margin"], margin_help()), {"PCT"}, kinds);
  taking(cmd->add_option("--policy", v.policy,
                         "Decide each report by the organiser's policy in FILE, in TOML: which doubt decides "
                         "what, which figure the granted limits come from, the oldest calibration and format "
                         "accepted, the baseline (default: kovel's own, which docs/compare.md describes)"),
         FILE_VALUE, kinds);
  taking(cmd->add_option("--receipts", o.receipts,
                         "Also write, into the folder DIR, a receipt for each contestant: LABEL.receipt.txt in "
                         "words (the decision, why, the limits granted and what to do next) and LABEL.receipt.json"),
         ValueKind{"DIR", true}, kinds);
  cmd->add_flag("--full-paths", o.full_paths,
                "Name each report's file with its folders on the page, in the chart and in Markdown (by "
                "default the name alone, which publishes nothing of your folders)");
  cmd->add_flag("--markdown", v.markdown, "A Markdown table with all limits");
  cmd->add_flag("--json", v.json, "The comparison as JSON");
  cmd->add_flag("--csv", v.csv, "The comparison as CSV for spreadsheets, with the columns of --json");
  taking(cmd->add_option("--svg", o.svg,
                         "Also draw the comparison as an SVG chart; - writes it to standard output instead of the "
                         "table"),
         FILE_VALUE, kinds);
  taking(cmd->add_option("--html", o.html,
                         "Also make one HTML page to publish, whole in itself: the table, the chart, each report "
                         "in words and the JSON; - writes it to standard output instead of the table"),
         FILE_VALUE, kinds);
  cmd->footer(std::string("Examples:\n"
                          "  kovel compare reports/*.json\n"
                          "      A table of the machines in the terminal.\n"
                          "  kovel compare --markdown --svg chart.svg reports/*.json\n"
                          "      A Markdown table to publish, and a chart.\n"
                          "  kovel compare --csv reports/*.json > machines.csv\n"
                          "      A file for a spreadsheet.\n"
                          "  kovel compare --html machines.html reports/*.json\n"
                          "      One page to publish, with every doubt and every report.\n\n") +
              EXIT_STATUSES + "  3  compared, and a report needs action: its sender must calibrate again, or it "
                              "was refused\n");
}

// Whether the reports and the outputs are named as they must be: some
// report, one format of the table, outputs that do not clash, no empty
// name, and an existing folder for the receipts. Says why not.
bool outputs_named(const CompareOptions& options, const Values& v) {
  if (options.files.empty()) {
    complain("compare needs at least one report FILE" + help_hint("compare"));
    return false;
  }
  const int formats = v.markdown + v.json + v.csv;
  if (formats > 1) {
    complain("--markdown, --json and --csv cannot be given together" + help_hint("compare"));
    return false;
  }
  const Output outputs[] = {{&CHART_FILE, options.svg}, {&PAGE_FILE, options.html}};
  if (const auto clash = clash_problem(outputs, formats > 0 ? "--markdown, --json and --csv" : nullptr)) {
    complain(clash->message);
    return false;
  }
  for (const std::string& file : options.files)
    if (!file_named("compare", "a report FILE", file)) return false;
  for (const auto& [option, path] : {std::pair{"--svg", options.svg}, std::pair{"--html", options.html},
                                     std::pair{"--receipts", options.receipts}})
    if (path && !file_named("compare", option, *path)) return false;
  std::error_code error;
  if (options.receipts && !std::filesystem::is_directory(*options.receipts, error)) {
    complain("--receipts: " + shown_path(*options.receipts) + " is not a folder; make it first" + help_hint("compare"));
    return false;
  }
  return true;
}

// Takes the organiser's policy from `path` into the options; the exit
// status where it cannot be read (a failure) or is no policy (a usage
// error), said on standard error.
std::optional<int> take_policy(const std::string& path, CompareOptions& options) {
  if (!file_named("compare", "--policy", path)) return EXIT_USAGE;
  const platform::FileText f = platform::read_regular(path, POLICY_MAX_BYTES);
  if (!f.text) {
    complain("--policy: " + shown_path(path) + ": " + read_error_message(*f.error, POLICY_MAX_BYTES, "policy"));
    return EXIT_FAILED;
  }
  if (const auto problem = read_policy(*f.text, shown_path(path), options.policy)) {
    complain("--policy: " + shown_path(path) + ": " + *problem + help_hint("compare"));
    return EXIT_USAGE;
  }
  return std::nullopt;
}

// The settings of the policy and of the options that mirror its keys, in
// one place: the policy's file first, then each such option given, which
// wins. The exit status where one cannot be taken, said on standard error.
std::optional<int> take_settings(const CLI::App* cmd, const Values& v, CompareOptions& options) {
  if (v.policy)
    if (const std::optional<int> status = take_policy(*v.policy, options)) return status;
  for (const PolicyKey& row : policy_keys()) {
    if (!row.flag || cmd->count(row.flag) == 0) continue;
    if (const auto problem = set_policy_key(options.policy, row, row.key, Given{v.mirrored.at(row.flag), row.flag})) {
      complain(std::string(row.flag) + ": " + *problem + help_hint("compare"));
      return EXIT_USAGE;
    }
  }
  return std::nullopt;
}

}  // namespace

Command add_compare(CLI::App& app) {
  auto values = std::make_shared<Values>();
  CLI::App* cmd = app.add_subcommand("compare", "Compare the reports of many machines");
  ValueKinds kinds;
  declare_options(cmd, *values, kinds);
  return {cmd, true, [values, cmd](const Invocation& call) {
            CompareOptions options = values->options;
            options.files.insert(options.files.end(), call.trailing.begin(), call.trailing.end());
            if (!outputs_named(options, *values)) return EXIT_USAGE;
            if (const std::optional<int> status = take_settings(cmd, *values, options)) return *status;
            // The table fits the terminal; in a file it keeps its 100.
            options.columns = call.terminal_width.value_or(options.columns);
            options.format = values->markdown ? CompareFormat::Markdown
                             : values->json   ? CompareFormat::Json
                             : values->csv    ? CompareFormat::Csv
                                              : CompareFormat::Text;
            return run_compare(options);
          },
          kinds};
}
