#include "kovel/measure/progress.h"

#include <cstdio>

#include "kovel/text/numbers.h"

#include <algorithm>
#include <cmath>

namespace {

std::string duration(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  if (s < 60) return std::to_string(s) + " s";
  if (s % 60 == 0) return std::to_string(s / 60) + " min";
  return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

}  // namespace

std::string progress_line(int run, int runs, double seconds_in_run, std::optional<double> seconds_left) {
  std::string line = "run " + std::to_string(run) + " of " + std::to_string(runs) + ": " +
                     duration(seconds_in_run) + " in this run";
  if (seconds_left) line += ", about " + duration(*seconds_left) + " left";
  return line;
}

namespace {

// A percentage as the progress line shows it: one decimal below 10.
std::string percent(double share) {
  const double pct = share * 100;
  char buf[32];
  std::snprintf(buf, sizeof buf, pct < 10 ? "%.1f" : "%.0f", pct);
  std::string text = buf;
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  return text + " %";
}

}  // namespace

std::string calibration_duration_text() {
  const auto minutes = [](double seconds) {
    const double m = seconds / 60;
    const long whole = std::lround(std::floor(m));
    const bool half = m - double(whole) >= 0.25 && m - double(whole) < 0.75;
    const long rounded = half ? whole : std::lround(m);
    return std::to_string(rounded) + (half ? " 1/2" : "");
  };
  return "about " + minutes(AUTO_RUNS.min_runs * REFERENCE_RUN_SECONDS) + " to " +
         minutes(AUTO_RUNS.max_runs * REFERENCE_RUN_SECONDS) + " minutes";
}

std::optional<std::string> forecast_text(const Forecast& f, double target, int max_runs) {
  const std::int64_t needed = f.runs_for(target);
  if (needed <= max_runs) return std::nullopt;
  // Two figures are all a forecast from a few runs can tell.
  const double magnitude = std::pow(10.0, std::floor(std::log10(double(needed))) - 1);
  const std::int64_t about = needed < 100
                                 ? needed
                                 : std::int64_t(std::llround(double(needed) / magnitude) * magnitude);
  return "\u00b1" + percent(target) + " would take about " + grouped(about) + " runs here; " +
         grouped(max_runs) + " runs give about \u00b1" + percent(f.precision_with(max_runs));
}

std::string auto_progress_line(int run, int min_runs, int max_runs, double target,
                               double seconds_in_run, std::optional<double> precision,
                               std::optional<double> seconds_left, const std::optional<std::string>& forecast) {
  const std::string sep = " \u00b7 ";
  std::string line = "run " + std::to_string(run) + " (at most " + std::to_string(max_runs) + ")";
  if (!seconds_left)
    return line + sep + duration(seconds_in_run) + " in this run" + sep + "at about " +
           duration(REFERENCE_RUN_SECONDS) + " a run, " + duration(min_runs * REFERENCE_RUN_SECONDS) +
           " to " + duration(max_runs * REFERENCE_RUN_SECONDS) + " in all";
  if (precision) line += sep + "median \u00b1" + percent(*precision) + " (target \u00b1" + percent(target) + ")";
  if (forecast) line += sep + *forecast;
  return line + sep + "up to " + duration(*seconds_left) + " left";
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
