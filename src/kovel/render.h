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
};

// Rows for the reports, with speeds relative to reports[baseline].
std::vector<CompareRow> comparerows(const std::vector<std::pair<std::string, Report>>& reports,
                                    std::size_t baseline);

// "stable", or the codes of the report's warnings.
std::string verdicttext(const Report& report);

std::string rendertext(const std::vector<CompareRow>& rows);
std::string rendermarkdown(const std::vector<CompareRow>& rows);
std::string renderjson(const std::vector<CompareRow>& rows);
std::string rendersvg(const std::vector<CompareRow>& rows);
