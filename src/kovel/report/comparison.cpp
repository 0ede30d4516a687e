#include "kovel/report/comparison.h"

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

// Groups of names that fold alike, with their spellings as written.
std::vector<std::vector<std::string>> look_alikes(const std::vector<std::optional<std::string>>& names) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& name : names) {
    if (!name) continue;
    const std::string key = fold_text(*name);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (it == groups.end()) {
      groups.push_back({key, {*name}});
    } else if (!holds(it->second, *name)) {
      it->second.push_back(*name);
    }
  }
  std::vector<std::vector<std::string>> out;
  for (auto& [key, spellings] : groups)
    if (spellings.size() > 1) out.push_back(std::move(spellings));
  return out;
}

}  // namespace

std::vector<std::string> doubts_of(const CompareRow& row) {
  std::vector<std::string> out = row.warnings;
  if (row.outlier) out.push_back(OUTLIER_MARK);
  if (!row.unstated.empty()) out.push_back(EDITED_MARK);
  return out;
}

std::vector<CompareRow> compare_rows(const std::vector<ReadReport>& reports, std::size_t baseline) {
  std::vector<CompareRow> rows;
  for (const auto& [file, r] : reports) {
    CompareRow row{file, r, 1.0, false, {}, {}, false, label_problem(r.label, LABEL_MAX_BYTES)};
    // The same rules calibrate applies, to the report's own data.
    const std::vector<std::string> stated = codes_of(r.warnings);
    row.warnings = codes_of(verdict(r.runs, summarize(r.runs), r.machine, r.build, r.memory_latency));
    for (const std::string& code : row.warnings)
      if (!holds(stated, code)) row.unstated.push_back(code);
    for (const std::string& code : stated)
      if (!holds(row.warnings, code)) row.warnings.push_back(code);
    rows.push_back(std::move(row));
  }
  set_baseline(rows, baseline);

  // Reports of one CPU model should agree.
  for (CompareRow& row : rows) {
    if (!row.report.machine.cpu_model) continue;
    const std::string model = fold_text(*row.report.machine.cpu_model);
    std::vector<std::int32_t> medians;
    for (const CompareRow& other : rows)
      if (other.report.machine.cpu_model && fold_text(*other.report.machine.cpu_model) == model)
        medians.push_back(other.report.summary.median);
    if (medians.size() < OUTLIER_GROUP) continue;
    const double group_median = median_of(medians);
    row.outlier =
        std::fabs(row.report.summary.median - group_median) > OUTLIER_LIMIT * group_median;
  }
  return rows;
}

void set_baseline(std::vector<CompareRow>& rows, std::size_t baseline) {
  const double base = rows.at(baseline).report.summary.median;
  for (std::size_t i = 0; i < rows.size(); i++) {
    rows[i].relative = base / rows[i].report.summary.median;
    rows[i].baseline = i == baseline;
  }
}

std::map<std::string, std::vector<std::string>> files_by_label(const std::vector<CompareRow>& rows) {
  std::map<std::string, std::vector<std::string>> out;
  for (const CompareRow& row : rows) out[fold_text(row.report.label)].push_back(row.file);
  return out;
}

Baseline find_baseline(const std::vector<CompareRow>& rows, const std::optional<std::string>& label) {
  Baseline b;
  if (!label) {
    const auto clean = std::find_if(rows.begin(), rows.end(),
                                    [](const CompareRow& row) { return doubts_of(row).empty(); });
    b.index = clean == rows.end() ? 0 : static_cast<std::size_t>(clean - rows.begin());
    b.doubtful = clean == rows.end();
    return b;
  }
  const std::string wanted = fold_text(*label);
  std::vector<std::size_t> matches;
  for (std::size_t i = 0; i < rows.size(); i++)
    if (fold_text(rows[i].report.label) == wanted) matches.push_back(i);
  if (matches.empty()) {
    b.found = Baseline::Found::None;
  } else if (matches.size() > 1) {
    b.found = Baseline::Found::Several;
    for (const std::size_t i : matches) b.files.push_back(rows[i].file);
  } else {
    b.index = matches[0];
  }
  return b;
}

std::vector<std::vector<std::string>> look_alike_models(const std::vector<CompareRow>& rows) {
  std::vector<std::optional<std::string>> names;
  for (const CompareRow& row : rows) names.push_back(row.report.machine.cpu_model);
  return look_alikes(names);
}

std::vector<std::vector<std::string>> look_alike_labels(const std::vector<CompareRow>& rows) {
  std::vector<std::optional<std::string>> names;
  for (const CompareRow& row : rows) names.push_back(row.report.label);
  return look_alikes(names);
}
