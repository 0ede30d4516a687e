#include "kovel/measure/progress.h"

#include <cstdio>

#include <algorithm>
#include <cmath>

namespace {

std::string duration(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  if (s < 60) return std::to_string(s) + " s";
  return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

}  // namespace

std::string progress_line(int run, int runs, double seconds_in_run, std::optional<double> seconds_left) {
  std::string line = "run " + std::to_string(run) + " of " + std::to_string(runs) + ": " +
                     duration(seconds_in_run) + " in this run";
  if (seconds_left) line += ", about " + duration(*seconds_left) + " left";
  return line;
}

std::optional<double> time_left(double finished_seconds, int finished, int runs,
                               double seconds_in_run) {
  if (finished <= 0) return std::nullopt;
  const double mean = finished_seconds / finished;
  return std::max(0.0, mean * (runs - finished) - seconds_in_run);
}

void show_progress(const std::string& line) {
  const std::string text = "\r" + line + "\x1b[K" + (line.empty() ? "\r" : "");
  std::fwrite(text.data(), 1, text.size(), stderr);
}
