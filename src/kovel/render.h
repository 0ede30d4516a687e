// The renderers of a comparison of calibration reports: text for the
// terminal, Markdown to publish, JSON for programs and an SVG chart.
#pragma once

#include <string>
#include <vector>

#include "kovel/report.h"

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
std::vector<CompareRow> comparerows(const std::vector<std::pair<std::string, Report>>& reports,
                                    std::size_t baseline);

// "stable", or the warning codes, escaped and cut; with the outlier mark.
std::string verdicttext(const CompareRow& row);

std::string rendertext(const std::vector<CompareRow>& rows);
std::string rendermarkdown(const std::vector<CompareRow>& rows);
std::string renderjson(const std::vector<CompareRow>& rows);
std::string rendersvg(const std::vector<CompareRow>& rows);
