// kovel compare: calibration reports from many machines side by side.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kovel/report/comparison.h"

enum class CompareFormat { Text, Markdown, Json, Csv };

struct CompareOptions {
  std::vector<std::string> files;
  std::optional<std::string> baseline;  // a label; default: the first accepted report
  CompareFormat format = CompareFormat::Text;
  std::optional<std::string> svg;   // chart file
  std::optional<std::string> html;  // page file, or "-" for standard output
  int min_version = 1;              // reports of an older format are left out
  std::string min_version_from = "--min-version";  // what set it, as a refusal names it
  bool full_paths = false;          // the page, the chart and Markdown show the files' folders
  double margin = DEFAULT_MARGIN;   // within it of the baseline's speed, as fast
  Policy policy = {};               // what decides each report
  std::optional<std::string> receipts;  // the folder a receipt for each report is written to
  std::size_t columns = 100;            // the terminal table's width
};

int run_compare(const CompareOptions& options);
