// kovel check-run: the organiser's check of solver run records against the
// reports they claim and the limits the organiser granted.
#include <algorithm>
#include <map>

#include "kovel/commands/run.h"
#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/render/run_text.h"
#include "kovel/report/receipt.h"
#include "kovel/report/solver_run_check.h"
#include "platform/files.h"

namespace {

// What every record is checked against, read once: the reports by their
// digest, the organiser's receipt or seconds, the instances' and the
// solution's digests.
struct Against {
  std::vector<std::pair<std::string, LoadedReport>> reports;  // each with its file
  std::optional<Receipt> receipt;
  std::vector<std::string> instances;
  std::optional<std::string> output;
};

// A receipt of the organiser's, or why it cannot be read.
std::variant<Receipt, std::string> receipt_at(const std::string& path) {
  const platform::FileText f = platform::read_regular(path, RECEIPT_MAX_BYTES);
  if (!f.text) return shown_path(path) + ": " + read_error_message(*f.error, RECEIPT_MAX_BYTES, "receipt");
  std::variant<Receipt, std::string> read = read_receipt(*f.text);
  if (const std::string* problem = std::get_if<std::string>(&read)) return shown_path(path) + ": " + *problem;
  return read;
}

std::optional<Against> read_against(const CheckRunOptions& o) {
  Against a;
  for (const std::string& path : o.reports) {
    std::optional<LoadedReport> loaded = load_report(path, "--report");
    if (!loaded) return std::nullopt;
    a.reports.emplace_back(path, std::move(*loaded));
  }
  if (o.receipt) {
    std::variant<Receipt, std::string> read = receipt_at(*o.receipt);
    if (const std::string* problem = std::get_if<std::string>(&read)) {
      complain("--receipt: " + *problem);
      return std::nullopt;
    }
    a.receipt = std::get<Receipt>(std::move(read));
  }
  for (const std::string& path : o.instances) {
    const std::optional<std::string> digest = file_sha256(path, "--instance", "instance");
    if (!digest) return std::nullopt;
    a.instances.push_back(*digest);
  }
  if (o.output) {
    a.output = file_sha256(*o.output, "--output", "solution");
    if (!a.output) return std::nullopt;
  }
  return a;
}

// A record whose check cannot begin: it cannot be read, or no report
// given is the one it claims.
CheckedRecord refused(const std::string& record, std::optional<SolverRun> run, std::string why) {
  return {record, std::nullopt, std::move(run), SolverRunCheck{{{Found::Fails, std::move(why)}}}};
}

// One record checked: against the report it claims (the only one given,
// or the one among them of its digest), and the limit granted.
CheckedRecord check_one(const std::string& path, const CheckRunOptions& o, const Against& a) {
  const platform::FileText f = platform::read_regular(path, SOLVER_RUN_MAX_BYTES);
  if (!f.text) return refused(path, std::nullopt, read_error_message(*f.error, SOLVER_RUN_MAX_BYTES, "run record"));
  auto read = read_solver_run(*f.text);
  if (const std::string* problem = std::get_if<std::string>(&read))
    return refused(path, std::nullopt, "the record is refused: " + *problem);
  SolverRun& run = std::get<SolverRun>(read);
  const auto ours = std::find_if(a.reports.begin(), a.reports.end(),
                                 [&](const auto& r) { return run.limit.report_sha256 == r.second.sha256; });
  if (ours == a.reports.end() && a.reports.size() > 1)
    return refused(path, std::move(run), "made under none of the reports given (none has the digest it names)");
  const auto& [report_file, report] = ours == a.reports.end() ? a.reports.front() : *ours;
  RunGrant grant{&report.report, report.sha256, a.receipt, std::nullopt, o.seconds, a.instances, a.output};
  if (o.receipts) {
    const std::string at = *o.receipts + "/" + receipt_name(report.report.label) + ".receipt.json";
    std::variant<Receipt, std::string> receipt = receipt_at(at);
    if (const std::string* problem = std::get_if<std::string>(&receipt))
      grant.receipt_problem = "no receipt: " + *problem;
    else
      grant.receipt = std::get<Receipt>(std::move(receipt));
  }
  SolverRunCheck check = check_solver_run(run, grant);
  return {path, report_file, std::move(run), std::move(check)};
}

}  // namespace

int run_check_run(const CheckRunOptions& o) {
  const std::optional<Against> against = read_against(o);
  if (!against) return EXIT_FAILED;
  std::vector<CheckedRecord> checked;
  for (const std::string& record : o.records) checked.push_back(check_one(record, o, *against));
  const bool one = checked.size() == 1 && o.format == CheckRunOptions::Format::Text;
  // One record in words: a record that cannot be read is kovel's failure.
  if (one && !checked.front().run) {
    complain(shown_path(checked.front().record) + ": " + checked.front().check.findings.front().words);
    return EXIT_FAILED;
  }
  std::string out;
  switch (o.format) {
    case CheckRunOptions::Format::Text:
      out = one ? check_run_text(checked.front().check, checked.front().record,
                                 checked.front().report.value_or(o.reports.front()))
                : checked_records_text(checked);
      break;
    case CheckRunOptions::Format::Json: out = checked_records_json(checked); break;
    case CheckRunOptions::Format::Csv: out = checked_records_csv(checked); break;
  }
  if (!write_out(out)) return EXIT_FAILED;
  const bool all =
      std::all_of(checked.begin(), checked.end(), [](const CheckedRecord& c) { return c.check.complies(); });
  return all ? 0 : EXIT_NONCOMPLIANT;
}
