// The progress line that calibrate keeps up to date on a terminal.
#pragma once

#include <optional>
#include <string>

// "run 2 of 5: 14 s in this run, about 1 min 10 s left"; the estimate is
// left out until one run has finished.
std::string progress_line(int run, int runs, double seconds_in_run, std::optional<double> seconds_left);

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
