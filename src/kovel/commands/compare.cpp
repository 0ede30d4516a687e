#include "kovel/commands/compare.h"

#include <algorithm>
#include <map>

#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/render/render.h"
#include "kovel/report/comparison.h"
#include "kovel/report/model.h"
#include "kovel/report/read.h"
#include "kovel/text/digest.h"
#include "kovel/text/escape.h"
#include "kovel/text/input.h"
#include "kovel/text/join.h"
#include "kovel/text/utf8.h"
#include "platform/files.h"

namespace {

// The largest chart compare reads back to know it for its own: far more
// than a chart of a thousand reports.
constexpr std::size_t CHART_MAX_BYTES = 16 << 20;

std::string quoted_label(const std::string& label) {
  return '"' + cut_width(printable(label, Shown::Utf8), 64) + '"';
}

std::string join_labels(const std::vector<std::string>& labels) {
  return join(labels, ", ", quoted_label);
}

std::string join_names(const std::vector<std::string>& files) {
  return join(files, ", ", shown_path);
}

// A file compare writes beside its output: the chart or the page.
struct OutputFile {
  const char* option;  // "--svg"
  const char* noun;    // "chart"
  const char* made;    // "a chart that kovel drew"
  const char* verb;    // "drew"
  const char* done;    // "drawn"
  const char* example; // "compare --svg chart.svg REPORT..."
  std::size_t max_bytes;  // the largest such file compare reads back to know it for its own
  bool (*is_ours)(std::string_view text);
};

// Far more than a chart, or a page, of a thousand reports.
const OutputFile CHART{"--svg", "chart", "a chart that kovel drew", "drew", "drawn", "compare --svg chart.svg REPORT...",
                       16 << 20, is_kovel_chart};
const OutputFile PAGE{"--html", "page", "a page that kovel made", "made", "made", "compare --html page.html REPORT...",
                      64 << 20, is_kovel_page};

// Why `kind` cannot be written to `path`: it is one of the reports, a file
// that kovel did not write (a report, above all, when the file's name was
// forgotten and the option took the first report), one changed since kovel
// wrote it (its digest no longer matches), or one that cannot be read.
// Devices and pipes are written through, and a new or empty file is
// written.
std::optional<Problem> output_problem(const OutputFile& kind, const std::string& path,
                                      const std::vector<std::string>& files) {
  const auto target = platform::file_id(path);
  if (!target) return std::nullopt;
  const std::string name = std::string(kind.option) + ": " + shown_path(path);
  const std::string own = std::string("name a ") + kind.noun + " file of its own";
  for (const std::string& file : files)
    if (platform::file_id(file) == target)
      return Problem{name + " is one of the reports being compared (" + shown_path(file) + "); " + own +
                     help_hint("compare")};
  const platform::FileText existing = platform::read_regular(path, kind.max_bytes);
  const std::string keep = "; name another file, or remove it first" + help_hint("compare");
  if (!existing.text) {
    // A device or pipe is written through, and the write names what a
    // directory is; a file that cannot be read cannot be told apart from a
    // report, and is kept.
    if (existing.error && (existing.error->kind == platform::FileError::Kind::NotRegular ||
                           existing.error->kind == platform::FileError::Kind::IsDirectory))
      return std::nullopt;
    if (existing.error && (existing.error->kind == platform::FileError::Kind::CannotOpen ||
                           existing.error->kind == platform::FileError::Kind::CannotRead))
      return Problem{name + unreadable_output_text(*existing.error) + keep};
  } else if (existing.text->empty()) {
    return std::nullopt;
  } else if (kind.is_ours(*existing.text)) {
    // Only a file as kovel wrote it is replaced: an organiser's notes in a
    // chart are not lost.
    switch (check_digest(*existing.text)) {
      case Stamp::Matches: return std::nullopt;
      case Stamp::Changed:
        return Problem{name + " is a " + kind.noun + " that was changed since kovel " + kind.verb + " it" + keep};
      case Stamp::None:
        return Problem{name + " is a " + kind.noun + " without kovel's digest (changed since kovel " + kind.verb +
                       " it, or " + kind.done + " by an older kovel)" + keep};
    }
  }
  if (existing.text && existing.text->find("\"kovel-calibration\"") != std::string::npos)
    return Problem{name + " holds a calibration report; " + own + " (" + kind.example + ")" +
                   help_hint("compare")};
  return Problem{name + " exists and is not " + kind.made + keep};
}

// What a comparison of these rows should tell on standard error beyond the
// table: shared and look-alike labels and models, labels calibrate would
// refuse, reports outside every CPU group.
void point_out(const std::vector<CompareRow>& rows) {
  for (const auto& [label, shared] : rows_by_label(rows))
    if (shared.size() > 1) {
      std::vector<std::string> files;
      for (const std::size_t i : shared) files.push_back(rows[i].file);
      complain("warning: the label " + quoted_label(rows[shared[0]].report.label) + " is on " +
               std::to_string(files.size()) + " reports: " + join_names(files));
    }
  for (const auto& spellings : look_alike_labels(rows))
    complain("warning: these labels look alike but are written differently: " +
             join_labels(spellings));
  for (const auto& spellings : look_alike_models(rows))
    complain("warning: these CPU models look alike but are written differently, and are "
             "grouped as one: " + join_labels(spellings));
  for (const CompareRow& row : rows) {
    if (row.label_problem)
      complain("warning: " + shown_path(row.file) + ": the label " + row.label_problem->message +
               ", which calibrate refuses");
    if (!row.report.machine.cpu_model)
      complain("warning: " + shown_path(row.file) +
               " names no CPU model, so it is in no CPU's group and cannot be an outlier");
  }
}

}  // namespace

bool is_kovel_chart(std::string_view text) {
  return text.starts_with("<?xml") && text.find(CHART_TITLE) != std::string_view::npos;
}

bool is_kovel_page(std::string_view text) {
  return text.starts_with("<!DOCTYPE html>") && text.find(PAGE_GENERATOR) != std::string_view::npos;
}

namespace {

// The reports in `files`, each read and checked once; those that cannot
// be, named on standard error and kept in `rejected` with the reason.
std::vector<ReportFile> read_reports(const std::vector<std::string>& files, std::vector<Rejected>& rejected) {
  std::vector<ReportFile> reports;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> seen;  // file -> first path
  const auto reject = [&](const std::string& file, const std::string& reason) {
    complain(shown_path(file) + ": " + reason);
    rejected.push_back({file, reason});
  };
  for (const std::string& file : files) {
    const platform::FileText f = platform::read_regular(file, REPORT_MAX_BYTES);
    if (!f.text) {
      reject(file, read_error_message(*f.error, REPORT_MAX_BYTES));
      continue;
    }
    const auto [first, added] = seen.try_emplace({f.id.device, f.id.inode}, file);
    if (!added) {
      complain("warning: " + shown_path(file) + " is the same file as " + shown_path(first->second) +
               "; compared once");
      continue;
    }
    CheckedReport checked = check_report(*f.text);
    if (!checked.report) {
      reject(file, checked.error);
      continue;
    }
    reports.emplace_back(file, std::move(*checked.report));
  }
  return reports;
}

// Sets the baseline the options ask for; the exit status when it cannot be
// found, said on standard error.
std::optional<int> choose_baseline(Comparison& comparison, const std::optional<std::string>& label) {
  const Baseline baseline = find_baseline(comparison.rows, label);
  switch (baseline.found) {
    case Baseline::Found::None: {
      std::vector<std::string> labels;
      for (const CompareRow& row : comparison.rows) labels.push_back(row.report.label);
      complain("--baseline: no report has the label " + quoted_label(*label) + "; the labels are " +
               join_labels(labels) + help_hint("compare"));
      return EXIT_USAGE;
    }
    case Baseline::Found::Several:
      complain("--baseline: the label " + quoted_label(*label) + " is on " +
               std::to_string(baseline.files.size()) + " reports (" + join_names(baseline.files) +
               "); give each machine a label of its own");
      return EXIT_FAILED;
    case Baseline::Found::One: break;
  }
  set_baseline(comparison.rows, baseline.index);
  comparison.baseline_doubtful = baseline.doubtful;
  if (baseline.doubtful)
    complain("warning: every report has a doubt, so the baseline " +
             quoted_label(comparison.rows[baseline.index].report.label) +
             " is doubtful itself; name a trusted one with --baseline");
  return std::nullopt;
}

std::string render(const Comparison& comparison, CompareFormat format) {
  switch (format) {
    case CompareFormat::Text: return render_text(comparison);
    case CompareFormat::Markdown: return render_markdown(comparison);
    case CompareFormat::Json: return render_json(comparison);
    case CompareFormat::Csv: return render_csv(comparison);
  }
  return {};
}

}  // namespace

int run_compare(const CompareOptions& options) {
  if (options.svg)
    if (const auto problem = output_problem(CHART, *options.svg, options.files)) {
      complain(problem->message);
      return EXIT_USAGE;
    }
  const bool page_out = options.html == "-";  // the page is the output
  if (options.html && !page_out)
    if (const auto problem = output_problem(PAGE, *options.html, options.files)) {
      complain(problem->message);
      return EXIT_USAGE;
    }

  Comparison comparison;
  const std::vector<ReportFile> reports = read_reports(options.files, comparison.rejected);
  int status = comparison.rejected.empty() ? 0 : EXIT_FAILED;
  if (reports.empty()) {
    complain("no report to compare");
    return EXIT_FAILED;
  }
  comparison.rows = compare_rows(reports, 0);
  point_out(comparison.rows);
  if (const auto failed = choose_baseline(comparison, options.baseline)) return *failed;

  for (const CompareRow& row : comparison.rows) {
    if (row.unstated.empty()) continue;
    complain(shown_path(row.file) + ": the report leaves out warnings that its own runs, machine "
                                    "and build imply: " + join(row.unstated));
    status = EXIT_FAILED;
  }
  if (options.svg) {
    if (const auto error = platform::write_whole(*options.svg, with_digest(render_svg(comparison)))) {
      complain(write_error_message(*error));
      status = EXIT_FAILED;
    }
  }
  if (options.html && !page_out) {
    if (const auto error = platform::write_whole(*options.html, with_digest(render_html(comparison)))) {
      complain(write_error_message(*error));
      status = EXIT_FAILED;
    }
  }
  if (!write_out(page_out ? with_digest(render_html(comparison)) : render(comparison, options.format))) status = EXIT_FAILED;
  return status;
}
