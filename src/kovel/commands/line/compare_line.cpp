// kovel compare's options and the checks of their values.
#include <tuple>

#include "kovel/commands/compare.h"
#include "kovel/commands/line/command_line.h"
#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "platform/files.h"
#include "kovel/report/model.h"

namespace {

// Whether two names are one file: the same name, or one file already there
// under both.
bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const auto ia = platform::file_id(a), ib = platform::file_id(b);
  return ia && ib && *ia == *ib;
}

}  // namespace

Command add_compare(CLI::App& app) {
  struct Values {
    CompareOptions options;
    bool markdown = false, json = false, csv = false;
    std::string min_version;
  };
  auto values = std::make_shared<Values>();
  CompareOptions& o = values->options;
  CLI::App* cmd = app.add_subcommand("compare", "Compare the reports of many machines");
  cmd->add_option("REPORT", o.files, "Report files written by calibrate --output")->type_name("FILE");
  cmd->add_option("--baseline", o.baseline,
                  "Label of the report the others are compared with (default: the first "
                  "report without a doubt)")
      ->type_name("LABEL");
  cmd->add_option("--min-version", values->min_version,
                  "Leave out, each with the reason, the reports of a format older than N (1 to " +
                      std::to_string(REPORT_VERSION) + ", this kovel's)")
      ->type_name("N");
  cmd->add_flag("--markdown", values->markdown, "A Markdown table with all limits");
  cmd->add_flag("--json", values->json, "The comparison as JSON");
  cmd->add_flag("--csv", values->csv, "The comparison as CSV for spreadsheets, with the columns of --json");
  cmd->add_option("--svg", o.svg,
                  "Also draw the comparison as an SVG chart; - writes it to standard output instead of the table")
      ->type_name("FILE");
  cmd->add_option("--html", o.html,
                  "Also make one HTML page to publish, whole in itself: the table, the chart, "
                  "each report in words and the JSON; - writes it to standard output instead of "
                  "the table")
      ->type_name("FILE");
  cmd->footer(std::string("Examples:\n"
                          "  kovel compare reports/*.json\n"
                          "      A table of the machines in the terminal.\n"
                          "  kovel compare --markdown --svg chart.svg reports/*.json\n"
                          "      A Markdown table to publish, and a chart.\n"
                          "  kovel compare --csv reports/*.json > machines.csv\n"
                          "      A file for a spreadsheet.\n"
                          "  kovel compare --html machines.html reports/*.json\n"
                          "      One page to publish, with every doubt and every report.\n\n") +
              EXIT_STATUSES);
  return {cmd, true, [values](const Invocation& call) {
            CompareOptions options = values->options;
            options.files.insert(options.files.end(), call.trailing.begin(), call.trailing.end());
            if (options.files.empty()) {
              complain("compare needs at least one report FILE" + help_hint("compare"));
              return EXIT_USAGE;
            }
            if (values->markdown + values->json + values->csv > 1) {
              complain("--markdown, --json and --csv cannot be given together" + help_hint("compare"));
              return EXIT_USAGE;
            }
            if (options.html == "-" && options.svg == "-") {
              complain("--svg - and --html - would both write to standard output; give one of them a FILE" +
                       help_hint("compare"));
              return EXIT_USAGE;
            }
            for (const auto& [option, path, what] : {std::tuple{"--html", options.html, "the page"},
                                                     std::tuple{"--svg", options.svg, "the chart"}})
              if (path == "-" && values->markdown + values->json + values->csv > 0) {
                complain(std::string(option) + " - writes " + what + " to standard output, where --markdown, "
                         "--json and --csv write too; give it a FILE" + help_hint("compare"));
                return EXIT_USAGE;
              }
            if (options.svg && options.html && *options.svg != "-" && same_file(*options.svg, *options.html)) {
              complain("--svg and --html both name " + shown_path(*options.html) +
                       "; give the chart and the page a file each" + help_hint("compare"));
              return EXIT_USAGE;
            }
            if (!values->min_version.empty()) {
              const auto n = whole_option("compare", "--min-version", values->min_version, 1, REPORT_VERSION);
              if (!n) return EXIT_USAGE;
              options.min_version = static_cast<int>(*n);
            }
            options.format = values->markdown ? CompareFormat::Markdown
                             : values->json   ? CompareFormat::Json
                             : values->csv    ? CompareFormat::Csv
                                              : CompareFormat::Text;
            return run_compare(options);
          }};
}
