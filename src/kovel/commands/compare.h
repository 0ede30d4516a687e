// kovel compare: calibration reports from many machines side by side.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kovel/report/comparison.h"
#include "kovel/report/policy.h"

enum class CompareFormat { Text, Markdown, Json, Csv };

struct CompareOptions {
  std::vector<std::string> files;
  CompareFormat format = CompareFormat::Text;
  std::optional<std::string> svg;   // chart file
  std::optional<std::string> html;  // page file, or "-" for standard output
  bool full_paths = false;          // the page, the chart and Markdown show the files' folders
  // What decides each report, with the settings the command line's
  // options share with it (the baseline, the margin, the oldest format).
  Policy policy = {};
  std::optional<std::string> receipts;  // the folder a receipt for each report is written to
  std::size_t columns = 100;            // the terminal table's width
};

int run_compare(const CompareOptions& options);
