#include "kovel/commands/compare.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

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
#include "kovel/text/join.h"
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
                          std::optional<std::string> label = std::nullopt, std::string for_sender = {}) {
    complain(shown_path(file) + ": " + reason);
    rejected.push_back({file, reason, std::move(label), std::move(for_sender)});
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
             checked.report->label,
             "its format " + std::to_string(checked.report->version) + " is older than the oldest the organisers "
             "compare (" + std::to_string(min_version) + "): calibrate again with kovel " +
                 build_facts().kovel_version);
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
  // The report of the middle median among those it was chosen from.
  const std::string among = "the median of " + std::to_string(baseline.among);
  comparison.baseline_rule = label               ? "the label " + std::string(1, '"') + *label + "\""
                             : baseline.doubtful ? among + " least doubtful, as none was accepted"
                                                 : among + " accepted";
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

// The kind of receipt a file's name in the receipts' folder makes it.
const MadeFile* receipt_kind(std::string_view name) {
  if (name.ends_with(".receipt.txt")) return &RECEIPT_FILE;
  if (name.ends_with(".receipt.json")) return &RECEIPT_DATA_FILE;
  return nullptr;
}

// A receipt to write: its name, whom it is for (its label and file, as
// messages name them), and its text and JSON.
struct Planned {
  std::string name, who, text, json;
};

// The receipts of a comparison: one for each report whose decision gets
// one, and one for each report left out (by its label, or else its file's
// name) whose label no decided report has.
std::vector<Planned> planned_receipts(const Comparison& comparison) {
  // The receipts name each report's file as the published outputs do.
  const Comparison shown = published(comparison);
  std::vector<Planned> out;
  std::set<std::string> labels;
  for (std::size_t i = 0; i < shown.rows.size(); i++) {
    const CompareRow& row = shown.rows[i];
    if (!decision_row(row.decided.decision).gets_receipt) continue;
    labels.insert(fold_text(row.report.label));
    out.push_back({receipt_name(row.report.label), named_report(row.report.label, comparison.rows[i].file),
                   receipt_text(shown, row), receipt_json(make_receipt(shown, row))});
  }
  for (std::size_t i = 0; i < shown.rejected.size(); i++) {
    const Rejected& r = shown.rejected[i];
    if (r.label && labels.contains(fold_text(*r.label))) continue;
    const Receipt receipt = left_out_receipt(shown, r);
    out.push_back({receipt_name(receipt.label), named_report(receipt.label, comparison.rejected[i].file),
                   left_out_text(shown, r), receipt_json(receipt)});
  }
  return out;
}

// Writes a receipt, in words and as JSON, for each contestant into `dir`,
// all of them whole or none (write_into_folder); false after saying why
// some or all were not. Two labels that would make one name (compared
// without case, as some file systems compare names) withhold those two
// receipts, each named; so does a file kovel may not replace.
bool write_receipts(const Comparison& comparison, const std::string& dir, const std::vector<std::string>& inputs) {
  const std::vector<Planned> planned = planned_receipts(comparison);
  std::map<std::string, std::vector<std::size_t>> by_name;  // lower-case name -> the receipts
  for (std::size_t i = 0; i < planned.size(); i++) {
    std::string key = planned[i].name;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    by_name[key].push_back(i);
  }
  bool whole = true;
  std::vector<FolderFile> files;
  for (const auto& [key, same] : by_name) {
    if (same.size() > 1) {
      std::vector<std::string> who;
      for (const std::size_t i : same) who.push_back(planned[i].who);
      complain(receipt_clash_message(who, planned[same[0]].name + ".receipt.txt"));
      whole = false;
      continue;
    }
    const Planned& p = planned[same[0]];
    files.push_back({&RECEIPT_FILE, p.name + ".receipt.txt", p.text, p.who});
    files.push_back({&RECEIPT_DATA_FILE, p.name + ".receipt.json", p.json, p.who});
  }
  const FolderWritten done = write_into_folder(dir, files, inputs, receipt_kind);
  if (done.failed) {
    complain("--receipts: " + *done.failed + "; no receipt was written");
    return false;
  }
  for (const std::string& why : done.withheld) complain("--receipts: the receipt for " + why + "; not written");
  if (!done.removed.empty())
    complain("warning: --receipts: removed the receipts kovel wrote earlier for contestants not decided now: " +
             join(done.removed));
  return whole && done.withheld.empty();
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
  comparison.rows = compare_rows(reports, 0, options.policy.margin, options.policy, std::time(nullptr));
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
