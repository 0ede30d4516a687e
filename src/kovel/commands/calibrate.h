// kovel calibrate: the benchmark search run several times, each in a fresh
// child process, with the conditions of every run, the machine and the
// build recorded, a verdict on how far the figure can be trusted, and the
// time-limit table from the median.
#pragma once

#include <optional>
#include <string>

#include "kovel/report/figures.h"

struct CalibrateOptions {
  // How many runs: as many as the median's precision needs, or a fixed
  // number (min = max).
  RunPlan plan = AUTO_RUNS;
  bool fixed_runs = false;
  bool as_json = false;
  bool strict = false;
  bool quiet = false;  // no progress line
  std::optional<std::string> output;  // report file
  std::optional<std::string> label;   // default: the host name
};

int run_calibrate(const CalibrateOptions& options);
