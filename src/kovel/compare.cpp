/*
 * Reads the reports named on the command line, compares them and prints the table, with a chart
 * beside it on request. The chart's path is checked first, then the reports are read, the baseline
 * is chosen among them, and the rows built from both feed the chart and the table alike. A report
 * that cannot be used is named and left out while the others are still compared, but the exit
 * status remembers it. A baseline that cannot be settled, or no usable report, ends the run before
 * anything is written.
 */
#include "kovel/compare.h"

#include "kovel/comparison.h"
#include "kovel/messages.h"
#include "kovel/output.h"
#include "kovel/render.h"
#include "kovel/report.h"
#include "kovel/text.h"
#include "platform/files.h"

namespace {

// Escaped first and cut afterwards, so the limit of 64 applies to the label as it is shown.
std::string quoted_label(const std::string& label) {
  return '"' + cut_width(printable(label, Shown::Utf8), 64) + '"';
}

// Why the chart cannot be written to `svg`: it is one of the reports, or it
// holds a calibration report already (the chart's name forgotten, so that
// --svg took the first report).
std::optional<Problem> chart_problem(const std::string& svg, const std::vector<std::string>& files) {
  const auto target = platform::file_id(svg);
  if (!target) return std::nullopt;
  // Compared by file id and not by spelling, so a report is recognised under another name for the
  // same file.
  for (const std::string& file : files)
    if (platform::file_id(file) == target)
      return Problem{"--svg: " + shown_path(svg) + " is one of the reports being compared (" +
                     shown_path(file) + "); name a chart file of its own"};
  // The limit for reports is enough here: a larger file could not be read as a report by
  // run_compare either.
  const platform::FileText existing = platform::read_regular(svg, REPORT_MAX_BYTES);
  if (existing.text && check_report(*existing.text).report)
    return Problem{"--svg: " + shown_path(svg) +
                   " holds a calibration report; name a chart file of its own (compare --svg "
                   "chart.svg REPORT...)"};
  return std::nullopt;
}

std::string join_names(const std::vector<std::string>& files) {
  std::string out;
  for (const std::string& f : files) out += (out.empty() ? "" : ", ") + shown_path(f);
  return out;
}

}  // namespace

int run_compare(const CompareOptions& options) {
  // Comes before any report is read, so a mistaken --svg is refused while the file it names is
  // still untouched.
  if (options.svg)
    if (const auto problem = chart_problem(*options.svg, options.files)) {
      complain(problem->message);
      return EXIT_USAGE;
    }

  int status = 0;
  std::vector<ReadReport> reports;
  std::vector<std::pair<platform::FileId, std::string>> seen;
  for (const std::string& file : options.files) {
    const std::string name = shown_path(file);
    const platform::FileText f = platform::read_regular(file, REPORT_MAX_BYTES);
    if (!f.text) {
      complain(name + ": " + read_error_message(*f.error, REPORT_MAX_BYTES));
      status = EXIT_FAILED;
      continue;
    }
    // A `continue` inside the search would go on with `seen` and not with the next file, hence the
    // flag.
    bool again = false;
    for (const auto& [id, first] : seen)
      if (id == f.id) {
        complain("warning: " + name + " is the same file as " + shown_path(first) + "; compared once");
        again = true;
        break;
      }
    if (again) continue;
    // Recorded before the content is checked: an invalid report named twice gets one error and one
    // warning, not the same error twice.
    seen.emplace_back(f.id, file);
    CheckedReport checked = check_report(*f.text);
    if (!checked.report) {
      complain(name + ": " + checked.error);
      status = EXIT_FAILED;
      continue;
    }
    reports.emplace_back(file, std::move(*checked.report));
  }
  // Also keeps an empty list from find_baseline and compare_rows, which take it that reports[0]
  // exists.
  if (reports.empty()) {
    complain("no report to compare");
    return EXIT_FAILED;
  }

  for (const auto& [label, files] : files_by_label(reports))
    if (files.size() > 1)
      complain("warning: the label " + quoted_label(label) + " is on " +
               std::to_string(files.size()) + " reports: " + join_names(files));

  // None and Several come back only when a label was asked for, so *options.baseline has a value
  // in both cases below.
  const Baseline baseline = find_baseline(reports, options.baseline);
  switch (baseline.found) {
    case Baseline::Found::None:
      complain("--baseline: no report has the label " + quoted_label(*options.baseline));
      return EXIT_FAILED;
    case Baseline::Found::Several:
      complain("--baseline: the label " + quoted_label(*options.baseline) + " is on " +
               std::to_string(baseline.files.size()) + " reports (" + join_names(baseline.files) +
               "); give each machine a label of its own");
      return EXIT_FAILED;
    case Baseline::Found::One: break;
  }

  const std::vector<CompareRow> rows = compare_rows(reports, baseline.index);
  // Such a report keeps its row, with the omitted codes among its warnings; the message and the
  // failed status are what set it apart.
  for (const CompareRow& row : rows) {
    if (row.unstated.empty()) continue;
    std::string codes;
    for (const std::string& code : row.unstated) codes += (codes.empty() ? "" : ", ") + code;
    complain(shown_path(row.file) + ": the report leaves out warnings that its own runs, machine "
                                    "and build imply: " + codes);
    status = EXIT_FAILED;
  }

  // A chart that cannot be written does not hold back the table, which is still printed below.
  if (options.svg) {
    if (const auto error = platform::write_whole(*options.svg, render_svg(rows))) {
      complain(write_error_message(*error));
      status = EXIT_FAILED;
    }
  }
  std::string out;
  switch (options.format) {
    case CompareFormat::Text: out = render_text(rows); break;
    case CompareFormat::Markdown: out = render_markdown(rows); break;
    case CompareFormat::Json: out = render_json(rows); break;
  }
  if (!write_out(out)) status = EXIT_FAILED;
  return status;
}
