// The progress line that calibrate keeps up to date on a terminal.
#pragma once

#include <optional>
#include <string>

#include "kovel/report/figures.h"

// "run 2 of 5: 14 s in this run, about 1 min 10 s left"; the estimate is
// left out until one run has finished.
std::string progress_line(int run, int runs, double seconds_in_run, std::optional<double> seconds_left);

// The line of a calibration that makes as many runs as the median needs:
// before a run has finished, how long the calibration may take at about
// REFERENCE_RUN_SECONDS a run; after, how precise the median is so far
// (once two runs have finished) against the target, and the time left
// at most: "run 7 (at most 12) · median ±2.3 % (target ±1 %) · up to
// 2 min left".
inline constexpr double REFERENCE_RUN_SECONDS = 25;  // a run on a current machine

// How long a default calibration takes at about REFERENCE_RUN_SECONDS a
// run, in words: "about 2 1/2 to 5 minutes". The help says it; the docs
// are held to it.
std::string calibration_duration_text();
std::string auto_progress_line(int run, int min_runs, int max_runs, double target,
                               double seconds_in_run, std::optional<double> precision,
                               std::optional<double> seconds_left,
                               const std::optional<std::string>& forecast = std::nullopt);

// What more runs would buy where the target is beyond reach, from the
// forecast of the runs so far: "±1 % would take about 600 runs here; 12
// runs give about ±9 %". Nothing where `max_runs` runs reach the target.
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
