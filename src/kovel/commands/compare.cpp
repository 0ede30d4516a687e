#include "kovel/commands/compare.h"

#include <algorithm>
#include <map>

#include "kovel/io/made_file.h"
#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/render/notices.h"
#include "kovel/render/receipt.h"
#include "kovel/render/render.h"
#include "kovel/report/comparison.h"
#include "kovel/report/model.h"
#include "kovel/report/json_reader.h"
#include "kovel/report/read.h"
#include "kovel/text/fold.h"
#include "platform/files.h"

namespace {

// compare's decisions, beyond what the comparison shows:
// - a report that cannot be read, fails its checks, or is of a format
//   older than --min-version, is left out, and the comparison fails
//   (status 1) though it shows the others;
// - so does a report whose stated warnings leave out some its own data
//   imply: it was edited;
// - a baseline label no report has is a usage error; one several reports
//   share is a failure;
// - otherwise, a report whose sender must act (calibrate again, or answer
//   for a refused report) ends it with EXIT_WARNED.
bool fails_comparison(const CompareRow& row) { return has_mark(row, Mark::Edited); }

// The label a report's text names, where it is JSON with a label, though
// the report is refused: a baseline named by it is said to be left out.
std::optional<std::string> label_named(const std::string& text) {
  const JsonDocument document = read_json(text);
  if (!document.value || !document.value->is_object()) return std::nullopt;
  const auto label = document.value->find("label");
  if (label == document.value->end() || !label->is_string()) return std::nullopt;
  return label->get<std::string>();
}

// The reports in `files`, each read and checked once; those that cannot
// be, named on standard error and kept in `rejected` with the reason.
std::vector<ReportFile> read_reports(const CompareOptions& options, std::vector<Rejected>& rejected) {
  const std::vector<std::string>& files = options.files;
  const int min_version = options.policy.min_version;
  std::vector<ReportFile> reports;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> seen;  // file -> first path
  const auto reject = [&](const std::string& file, const std::string& reason,
                          std::optional<std::string> label = std::nullopt) {
    complain(shown_path(file) + ": " + reason);
    rejected.push_back({file, reason, std::move(label)});
  };
  for (const std::string& file : files) {
    const platform::FileText f = platform::read_regular(file, REPORT_MAX_BYTES);
    if (!f.text) {
      reject(file, read_error_message(*f.error, REPORT_MAX_BYTES));
      continue;
    }
    const auto [first, added] = seen.try_emplace({f.id.device, f.id.inode}, file);
    if (!added) {
      complain(same_file_notice(file, first->second));
      continue;
    }
    CheckedReport checked = check_report(*f.text);
    if (!checked.report) {
      reject(file, checked.error, label_named(*f.text));
      continue;
    }
    if (checked.report->version < min_version) {
      reject(file,
             "format " + std::to_string(checked.report->version) + " is older than " +
                 set_by(options.policy, *policy_key("reports", "min_version")) + " " +
                 std::to_string(min_version) + "; ask its sender to calibrate again with kovel " +
                 build_facts().kovel_version,
             checked.report->label);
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
    case Baseline::Found::None:
      for (const Rejected& r : comparison.rejected)
        if (r.label && fold_text(*r.label) == fold_text(*label)) {
          complain(refused_baseline_message(r));
          return EXIT_FAILED;
        }
      complain(no_baseline_message(*label, comparison.rows));
      return EXIT_USAGE;
    case Baseline::Found::Several: complain(shared_baseline_message(*label, baseline.files)); return EXIT_FAILED;
    case Baseline::Found::One: break;
  }
  set_baseline(comparison.rows, baseline.index, comparison.margin);
  comparison.baseline_doubtful = baseline.doubtful;
  comparison.baseline_rule = label              ? "the label " + std::string(1, '"') + *label + "\""
                             : baseline.doubtful ? std::string("the least doubtful report, as none was accepted")
                                                 : std::string("the first accepted report");
  if (baseline.doubtful) complain(doubtful_baseline_notice(comparison.rows[baseline.index]));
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

// Writes a chart or a page; false after saying why not.
bool written(const MadeFile& file, const std::string& path, const std::string& text) {
  if (const auto error = write_made(file, path, text)) {
    complain(write_error_message(*error));
    return false;
  }
  return true;
}

// Writes each decided report's receipt, in words and as JSON, into `dir`;
// false after saying why not. Nothing is written where two labels would
// make one name (compared without case, as some file systems do) or where
// a file there is not a receipt kovel wrote.
bool write_receipts(const Comparison& comparison, const std::string& dir, const std::vector<std::string>& inputs) {
  std::map<std::string, const CompareRow*> taken;  // lower-case name -> its report
  std::vector<std::pair<const CompareRow*, std::string>> planned;
  for (const CompareRow& row : comparison.rows) {
    if (row.decided.decision == Decision::Superseded) continue;  // its label's decided calibration has one
    const std::string name = receipt_name(row.report.label);
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto [other, added] = taken.try_emplace(key, &row);
    if (!added) {
      complain(receipt_clash_message(*other->second, row, name + ".receipt.txt"));
      return false;
    }
    planned.emplace_back(&row, dir + "/" + name);
  }
  const auto path_of = [](const std::string& base, const MadeFile& file) {
    return base + (&file == &RECEIPT_FILE ? ".receipt.txt" : ".receipt.json");
  };
  for (const auto& [row, base] : planned)
    for (const MadeFile* file : {&RECEIPT_FILE, &RECEIPT_DATA_FILE})
      if (const auto problem = replace_problem(*file, path_of(base, *file), inputs)) {
        complain(problem->message + "; no receipt was written");
        return false;
      }
  // The receipts name each report's file as the published outputs do.
  const Comparison shown = published(comparison);
  for (const auto& [row, base] : planned) {
    const CompareRow& published_row = shown.rows[static_cast<std::size_t>(row - comparison.rows.data())];
    for (const MadeFile* file : {&RECEIPT_FILE, &RECEIPT_DATA_FILE}) {
      const std::string text =
          file == &RECEIPT_FILE ? receipt_text(shown, published_row) : receipt_json(make_receipt(shown, published_row));
      if (!written(*file, path_of(base, *file), text)) return false;
    }
  }
  return true;
}

}  // namespace

int run_compare(const CompareOptions& options) {
  // The page or the chart may be the output, in place of the table.
  const bool page_out = options.html == "-", chart_out = options.svg == "-";
  for (const auto& [file, path] : {std::pair{&CHART_FILE, chart_out ? std::nullopt : options.svg},
                                   std::pair{&PAGE_FILE, page_out ? std::nullopt : options.html}})
    if (path)
      if (const auto problem = replace_problem(*file, *path, options.files)) {
        complain(problem->message);
        return EXIT_USAGE;
      }

  Comparison comparison;
  comparison.full_paths = options.full_paths;
  comparison.columns = options.columns;
  comparison.margin = options.policy.margin;
  const std::vector<ReportFile> reports = read_reports(options, comparison.rejected);
  int status = comparison.rejected.empty() ? 0 : EXIT_FAILED;
  if (reports.empty()) {
    complain("no report to compare");
    return EXIT_FAILED;
  }
  comparison.policy = options.policy;
  comparison.rows = compare_rows(reports, 0, options.policy.margin, options.policy);
  for (const std::string& notice : comparison_notices(comparison.rows)) complain(notice);
  if (const auto failed = choose_baseline(comparison, options.policy.baseline))
    return *failed;
  for (const CompareRow& row : comparison.rows)
    if (fails_comparison(row)) {
      complain(edited_notice(row));
      status = EXIT_FAILED;
    }
  if (status == 0 && needing_action(comparison.rows) > 0) status = EXIT_WARNED;

  if (options.receipts && !write_receipts(comparison, *options.receipts, options.files))
    status = EXIT_FAILED;
  if (options.svg && !chart_out && !written(CHART_FILE, *options.svg, render_svg(comparison))) status = EXIT_FAILED;
  if (options.html && !page_out && !written(PAGE_FILE, *options.html, render_html(comparison))) status = EXIT_FAILED;
  const std::string out = page_out    ? made_text(PAGE_FILE, render_html(comparison))
                          : chart_out ? made_text(CHART_FILE, render_svg(comparison))
                                      : render(comparison, options.format);
  if (!write_out(out)) status = EXIT_FAILED;
  return status;
}
