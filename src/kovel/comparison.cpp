/*
 * Turns checked reports into comparison rows and finds the report the others are measured against.
 * compare_rows works in two passes: the first fills each row from its own report and the
 * baseline's median, the second marks outliers, which needs the rows complete. find_baseline
 * supplies the index that compare_rows expects.
 */
#include "kovel/comparison.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<std::string> codes_of(const std::vector<Warning>& warnings) {
  std::vector<std::string> codes;
  for (const Warning& w : warnings) codes.push_back(w.code);
  return codes;
}

bool holds(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// `baseline` must be an index into `reports`; at() throws where it is not, and so for an empty
// list.
std::vector<CompareRow> compare_rows(const std::vector<ReadReport>& reports, std::size_t baseline) {
  std::vector<CompareRow> rows;
  const double base = reports.at(baseline).second.summary.median;
  for (std::size_t i = 0; i < reports.size(); i++) {
    const Report& r = reports[i].second;
    // A smaller median is a faster machine: with a baseline of 200, a median of 100 gives 2.0.
    CompareRow row{reports[i].first, r, base / r.summary.median, i == baseline, {}, {}, false};
    // The same rules calibrate applies, to the report's own data.
    const std::vector<std::string> stated = codes_of(r.warnings);
    row.warnings = codes_of(verdict(r.runs, summarize(r.runs), r.machine, r.build));
    // With A and B implied and B and C stated, `unstated` becomes A and `warnings` becomes A, B,
    // C.
    for (const std::string& code : row.warnings)
      if (!holds(stated, code)) row.unstated.push_back(code);
    for (const std::string& code : stated)
      if (!holds(row.warnings, code)) row.warnings.push_back(code);
    rows.push_back(std::move(row));
  }

  // Reports of one CPU model and number of logical CPUs should agree.
  for (CompareRow& row : rows) {
    const MachineFacts& m = row.report.machine;
    // A report without either fact is not marked, and counts in no other report's group.
    if (!m.cpu_model || !m.logical_cpus) continue;
    std::vector<std::int32_t> medians;
    // The row finds itself here too, so a group of three is this report and two others.
    for (const CompareRow& other : rows)
      if (other.report.machine.cpu_model == m.cpu_model &&
          other.report.machine.logical_cpus == m.logical_cpus)
        medians.push_back(other.report.summary.median);
    if (medians.size() < OUTLIER_GROUP) continue;
    // For medians 100, 104 and 130 the group's is 104 and the limit 20.8: 130 lies 26 away and is
    // marked, 100 lies 4 away and is not.
    const double group_median = median_of(medians);
    row.outlier =
        std::fabs(row.report.summary.median - group_median) > OUTLIER_LIMIT * group_median;
  }
  return rows;
}

std::map<std::string, std::vector<std::string>> files_by_label(const std::vector<ReadReport>& reports) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [file, report] : reports) out[report.label].push_back(file);
  return out;
}

// Without a label the defaults stand: One, index 0. The search by label at the end needs no bounds
// check, since files_by_label has just shown that exactly one report has it.
Baseline find_baseline(const std::vector<ReadReport>& reports, const std::optional<std::string>& label) {
  Baseline b;
  if (!label) return b;
  const auto labelled = files_by_label(reports);
  const auto it = labelled.find(*label);
  if (it == labelled.end()) {
    b.found = Baseline::Found::None;
  } else if (it->second.size() > 1) {
    b.found = Baseline::Found::Several;
    b.files = it->second;
  } else {
    while (reports[b.index].second.label != *label) b.index++;
  }
  return b;
}
