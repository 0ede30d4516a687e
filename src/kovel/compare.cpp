#include "kovel/compare.h"

#include <map>

#include "kovel/output.h"
#include "kovel/render.h"
#include "kovel/report.h"
#include "kovel/text.h"

namespace {

std::string shownname(const std::string& file) { return printable(file, Shown::Utf8); }

std::string quotedlabel(const std::string& label) {
  std::string out = "\"";
  out += cutwidth(printable(label, Shown::Utf8), 64);
  out += '"';
  return out;
}

// Why the chart cannot be written to `svg`: it is one of the reports, or it
// holds a calibration report already (the chart's name forgotten, so that
// --svg took the first report).
std::optional<std::string> chartproblem(const std::string& svg, const std::vector<std::string>& files) {
  const auto target = fileid(svg);
  if (!target) return std::nullopt;
  for (const std::string& file : files)
    if (fileid(file) == target)
      return "--svg: " + shownname(svg) + " is one of the reports being compared (" +
             shownname(file) + "); name a chart file of its own";
  const FileText existing = readregular(svg, REPORT_MAX_BYTES);
  if (existing.text && checkreport(*existing.text).report)
    return "--svg: " + shownname(svg) +
           " holds a calibration report; name a chart file of its own (compare --svg chart.svg "
           "REPORT...)";
  return std::nullopt;
}

std::string joinnames(const std::vector<std::string>& files) {
  std::string out;
  for (const std::string& f : files) out += (out.empty() ? "" : ", ") + shownname(f);
  return out;
}

}  // namespace

int runcompare(const CompareOptions& options) {
  if (options.svg)
    if (const auto problem = chartproblem(*options.svg, options.files)) {
      complain(*problem);
      return EXIT_USAGE;
    }

  int status = 0;
  std::vector<std::pair<std::string, Report>> reports;
  std::vector<std::pair<FileId, std::string>> seen;
  for (const std::string& file : options.files) {
    const std::string name = shownname(file);
    const FileText f = readregular(file, REPORT_MAX_BYTES);
    if (!f.text) {
      complain(name + ": " + f.error);
      status = EXIT_FAILED;
      continue;
    }
    bool again = false;
    for (const auto& [id, first] : seen)
      if (id == f.id) {
        complain("warning: " + name + " is the same file as " + shownname(first) + "; compared once");
        again = true;
        break;
      }
    if (again) continue;
    seen.emplace_back(f.id, file);
    CheckedReport checked = checkreport(*f.text);
    if (!checked.report) {
      complain(name + ": " + checked.error);
      status = EXIT_FAILED;
      continue;
    }
    reports.emplace_back(file, std::move(*checked.report));
  }
  if (reports.empty()) {
    complain("no report to compare");
    return EXIT_FAILED;
  }

  std::map<std::string, std::vector<std::string>> bylabel;
  for (const auto& [file, report] : reports) bylabel[report.label].push_back(file);
  for (const auto& [label, files] : bylabel)
    if (files.size() > 1)
      complain("warning: the label " + quotedlabel(label) + " is on " +
               std::to_string(files.size()) + " reports: " + joinnames(files));

  std::size_t baseline = 0;
  if (options.baseline) {
    const auto it = bylabel.find(*options.baseline);
    if (it == bylabel.end()) {
      complain("--baseline: no report has the label " + quotedlabel(*options.baseline));
      return EXIT_FAILED;
    }
    if (it->second.size() > 1) {
      complain("--baseline: the label " + quotedlabel(*options.baseline) + " is on " +
               std::to_string(it->second.size()) + " reports (" + joinnames(it->second) +
               "); give each machine a label of its own");
      return EXIT_FAILED;
    }
    while (reports[baseline].second.label != *options.baseline) baseline++;
  }

  const std::vector<CompareRow> rows = comparerows(reports, baseline);
  for (const CompareRow& row : rows) {
    if (row.unstated.empty()) continue;
    std::string codes;
    for (const std::string& code : row.unstated) codes += (codes.empty() ? "" : ", ") + code;
    complain(shownname(row.file) + ": the report leaves out warnings that its own runs, machine "
                                   "and build imply: " + codes);
    status = EXIT_FAILED;
  }

  if (options.svg) {
    if (const auto error = writewhole(*options.svg, rendersvg(rows))) {
      complain(*error);
      status = EXIT_FAILED;
    }
  }
  std::string out;
  switch (options.format) {
    case CompareFormat::Text: out = rendertext(rows); break;
    case CompareFormat::Markdown: out = rendermarkdown(rows); break;
    case CompareFormat::Json: out = renderjson(rows); break;
  }
  if (!writeout(out)) status = EXIT_FAILED;
  return status;
}
