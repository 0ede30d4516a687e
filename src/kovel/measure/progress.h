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
