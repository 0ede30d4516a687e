// The progress line that calibrate keeps up to date on a terminal.
#pragma once

#include <optional>
#include <string>

#include "kovel/report/figures.h"

// Every progress line fits `columns` columns of the terminal, less one so
// that no terminal wraps it: its parts are kept by priority and the rest
// left out, and a first part wider than that is cut. A line that wrapped
// would leave a copy behind at every redraw.
inline constexpr int DEFAULT_COLUMNS = 80;

// "run 2 of 5: 14 s in this run, about 1 min 10 s left"; the estimate is
// left out until one run has finished, and before the first part.
std::string progress_line(int run, int runs, double seconds_in_run, std::optional<double> seconds_left,
                          int columns = DEFAULT_COLUMNS);

inline constexpr double REFERENCE_RUN_SECONDS = 25;  // a run on a current machine

// How long a default calibration takes at about REFERENCE_RUN_SECONDS a
// run, in words: "about 2 1/2 to 5 minutes". The help says it; the docs
// are held to it.
std::string calibration_duration_text();

// Where a calibration that makes as many runs as the median needs stands.
struct AutoProgress {
  int run = 1;                // the run under way
  int min_runs = 0, max_runs = 0;
  double target = 0;          // the precision that ends the runs
  double seconds_in_run = 0;  // of the run under way
  int finished = 0;           // runs finished, and their time in all
  double finished_seconds = 0;
  std::optional<double> precision = std::nullopt;      // the median's, where it is known
  std::optional<std::string> forecast = std::nullopt;  // what more runs would buy
};

// Its line: "run 7 (at most 12) · ±2.3 % (target ±1 %) · 25 s to 2 min
// 5 s left", the median's precision against the target. The time left is a range: from this run being
// the last (or the last of the fewest runs) to every run allowed being
// made, each as long as the mean of those finished. Before a run has
// finished, the runs are taken to last REFERENCE_RUN_SECONDS, or as long
// as this one has so far where it is longer ("at least"). Kept first where
// the terminal is narrow: the run, the time, the precision, the forecast.
std::string auto_progress_line(const AutoProgress& p, int columns = DEFAULT_COLUMNS);

// What more runs would buy where the target is beyond reach, from the
// forecast of the runs so far: "±1 % would take about 150 to 400 runs
// here". Nothing where the calibration is likely to reach it within
// `max_runs` runs.
std::optional<std::string> forecast_text(const Forecast& forecast, double target, int max_runs);

// Time left: the mean length of the finished runs for each run not yet
// finished, less the time the current run has taken so far; nothing until
// a run has finished.
std::optional<double> time_left(double finished_seconds, int finished, int runs,
                               double seconds_in_run);

// Returns to the start of the terminal's line and erases it: what an
// interrupt writes, so that no half-drawn line is left.
inline constexpr char CLEAR_LINE[] = "\r\x1b[K";

// Draws the progress line on standard error over the one before, or clears
// it with an empty text.
void show_progress(const std::string& line);
