#include "kovel/compare.h"

#include "kovel/output.h"
#include "kovel/render.h"
#include "kovel/report.h"
#include "kovel/text.h"

int runcompare(const CompareOptions& options) {
  int status = 0;
  std::vector<std::pair<std::string, Report>> reports;
  for (const std::string& file : options.files) {
    const std::string name = printable(file, Shown::Utf8);
    const FileText f = readbounded(file, REPORT_MAX_BYTES);
    if (!f.text) {
      complain(name + ": " + f.error);
      status = EXIT_FAILED;
      continue;
    }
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

  std::size_t baseline = 0;
  if (options.baseline) {
    baseline = reports.size();
    for (std::size_t i = 0; i < reports.size() && baseline == reports.size(); i++)
      if (reports[i].second.label == *options.baseline) baseline = i;
    if (baseline == reports.size()) {
      complain("--baseline: no report has the label \"" +
               printable(*options.baseline, Shown::Utf8) + "\"");
      return EXIT_FAILED;
    }
  }

  const std::vector<CompareRow> rows = comparerows(reports, baseline);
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
