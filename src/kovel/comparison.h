// A comparison of calibration reports: one row per report, with its speed
// relative to a baseline, its verdict recomputed from its own data, and a
// mark where it lies far from the reports of the same CPU.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kovel/report.h"

// A report and the file it was read from.
using ReadReport = std::pair<std::string, Report>;

struct CompareRow {
  std::string file;
  Report report;
  double relative;  // speed relative to the baseline: its median over this one
  bool baseline;
  // The warning codes the report states and those its own runs, machine and
  // build imply, each once: implied ones first, in the verdict's order.
  std::vector<std::string> warnings;
  std::vector<std::string> unstated;  // implied but left out of the report
  bool outlier = false;               // far from the median of its CPU's group
};

// How far a report's median may lie from the median of the reports of the
// same CPU model and number of logical CPUs before it is marked, and how
// many such reports make a group.
inline constexpr double OUTLIER_LIMIT = 0.20;
inline constexpr std::size_t OUTLIER_GROUP = 3;

// Rows for the reports, with speeds relative to reports[baseline], each
// report's verdict recomputed from its own data, and the outliers marked.
std::vector<CompareRow> compare_rows(const std::vector<ReadReport>& reports, std::size_t baseline);

// The files of the reports under each label, in label order.
std::map<std::string, std::vector<std::string>> files_by_label(const std::vector<ReadReport>& reports);

// The report the others are compared with: without a label the first one;
// with a label, the one report that has it.
struct Baseline {
  enum class Found { One, None, Several } found = Found::One;
  std::size_t index = 0;           // when One
  std::vector<std::string> files;  // when Several: the files that share the label
};
Baseline find_baseline(const std::vector<ReadReport>& reports, const std::optional<std::string>& label);
