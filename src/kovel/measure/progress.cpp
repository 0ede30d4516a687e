/*
 * Builds the text of a calibration's progress line and draws it in place on standard error.
 * progress_line and auto_progress_line phrase their figures as separate parts and hand them to
 * fitted, which decides by priority which parts the terminal has room for. The builders only
 * return strings; show_progress alone writes. The estimates rest on the mean length of the
 * finished runs, and auto_progress_line falls back on a reference length before the first has
 * finished.
 */
#include "kovel/measure/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"

namespace {

// Rounds to whole seconds before choosing the form, so 59.6 gives "1 min" and not "60 s", and 70
// gives "1 min 10 s". Negative times count as 0.
std::string duration(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  if (s < 60) return std::to_string(s) + " s";
  if (s % 60 == 0) return std::to_string(s / 60) + " min";
  return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

// The text's characters that fit in `columns` columns, with no mark that
// it was cut: the line is redrawn at once.
std::string cut_to(const std::string& text, std::size_t columns) {
  std::size_t at = 0, used = 0;
  // Goes by whole characters, so a multi-byte one is never split. A wide character that would pass
  // the limit ends the cut one column short.
  while (at < text.size()) {
    std::size_t width = 0;
    const std::size_t length = next_char(std::string_view(text).substr(at), width);
    if (used + width > columns) break;
    at += length, used += width;
  }
  return text.substr(0, at);
}

// The line of `parts`, kept in their order: the first always (cut where
// it is wider than the terminal), each further one where it still fits,
// in the order of `priority` (indices into `parts`).
std::string fitted(const std::vector<std::string>& parts, const std::vector<std::size_t>& priority,
                   const std::string& separator, int columns) {
  // The maximum is taken before the conversion to an unsigned type: a width of 0 or less would
  // otherwise become a huge room.
  const std::size_t room = std::size_t(std::max(1, columns - 1));
  std::vector<bool> kept(parts.size(), false);
  // The first part is kept without a check, so `parts` must not be empty.
  kept[0] = true;
  std::size_t used = display_width(parts[0]);
  for (const std::size_t i : priority) {
    // An absent part is passed as an empty string and dropped here, along with its separator.
    if (parts[i].empty()) continue;
    const std::size_t more = display_width(separator) + display_width(parts[i]);
    // Goes on rather than stops: a shorter part of lower priority may still fit. A first part
    // wider than the room leaves `used` above it, so nothing is added after the cut.
    if (used + more > room) continue;
    kept[i] = true;
    used += more;
  }
  std::string line = cut_to(parts[0], room);
  for (std::size_t i = 1; i < parts.size(); i++)
    if (kept[i]) line += separator + parts[i];
  return line;
}

}  // namespace

std::string progress_line(int run, int runs, double seconds_in_run, std::optional<double> seconds_left,
                          int columns) {
  return fitted({"run " + std::to_string(run) + " of " + std::to_string(runs) + ": " + duration(seconds_in_run) +
                     " in this run",
                 seconds_left ? "about " + duration(*seconds_left) + " left" : ""},
                {1}, ", ", columns);
}

std::string calibration_duration_text() {
  const auto minutes = [](double seconds) {
    const double m = seconds / 60;
    const long whole = std::lround(std::floor(m));
    // Rounds to the nearest half minute: 150 s is 2.5 and gives "2 1/2", 2.2 gives "2" and 2.75
    // gives "3".
    const bool half = m - double(whole) >= 0.25 && m - double(whole) < 0.75;
    const long rounded = half ? whole : std::lround(m);
    return std::to_string(rounded) + (half ? " 1/2" : "");
  };
  return "about " + minutes(AUTO_RUNS.min_runs * REFERENCE_RUN_SECONDS) + " to " +
         minutes(AUTO_RUNS.max_runs * REFERENCE_RUN_SECONDS) + " minutes";
}

namespace {

// A count of runs to two significant figures: a forecast tells no more.
std::int64_t about_runs(std::int64_t runs) {
  if (runs < 100) return runs;
  // The power of ten that leaves two digits before the point: 1234 gives 100, and 12.34 rounds to
  // 12, so 1200.
  const double magnitude = std::pow(10.0, std::floor(std::log10(double(runs))) - 1);
  return std::int64_t(std::llround(double(runs) / magnitude) * magnitude);
}

}  // namespace

std::optional<std::string> forecast_text(const Forecast& f, double target, int max_runs) {
  const Forecast::Runs needed = f.runs_for(target);
  // The high end decides: a forecast is worth showing only when it passes the runs allowed.
  if (needed.high <= max_runs) return std::nullopt;
  const std::int64_t low = about_runs(needed.low), high = about_runs(needed.high);
  // Compared after rounding, so 149 and 151 both read 150 and are shown as one figure.
  return "\u00b1" + percent_text(target) + " would take about " +
         (low == high ? grouped(low) : grouped(low) + " to " + grouped(high)) + " runs here";
}

std::string auto_progress_line(const AutoProgress& p, int columns) {
  const std::string head = "run " + std::to_string(p.run) + " (at most " + std::to_string(p.max_runs) + ")";
  const std::string sep = " \u00b7 ";
  if (p.finished == 0) {
    // Nothing measured yet: the reference run, or this run where it is
    // already longer.
    const bool longer = p.seconds_in_run > REFERENCE_RUN_SECONDS;
    // With 40 s already spent and a minimum of 5 runs, the text is "at least 3 min 20 s in all";
    // no upper end is given, as this run's length is still open.
    const double per_run = std::max(REFERENCE_RUN_SECONDS, p.seconds_in_run);
    const std::string all =
        longer ? "at least " + duration(p.min_runs * per_run) + " in all"
               : duration(p.min_runs * per_run) + " to " + duration(p.max_runs * per_run) + ", at " +
                     duration(per_run) + " a run";
    return fitted({head, duration(p.seconds_in_run) + " in this run", all}, {1, 2}, sep, columns);
  }
  const double mean = p.finished_seconds / p.finished;
  // What is left of the run under way, taken as 0 once it has outlasted the mean.
  const double this_run = std::max(0.0, mean - p.seconds_in_run);
  // The fewest runs still to make: up to the fewest allowed, or this one.
  const int fewest = std::max(p.min_runs, p.finished + 1) - p.finished - 1;
  // With 3 runs finished, a minimum of 5 and a maximum of 12, 1 to 8 runs follow the current one.
  // At a mean of 20 s and 5 s into this run, that reads "35 s to 2 min 55 s left".
  const int most = std::max(p.max_runs, p.finished + 1) - p.finished - 1;
  const std::string low = duration(this_run + fewest * mean), high = duration(this_run + most * mean);
  const std::string left = (low == high ? "about " + high : low + " to " + high) + " left";
  const std::string precision =
      p.precision ? "\u00b1" + percent_text(*p.precision) + " (target \u00b1" + percent_text(p.target) + ")" : "";
  // The numbers are indices into the parts: the time left stands last in the line but is the first
  // to be given room.
  return fitted({head, precision, p.forecast.value_or(""), left}, {3, 1, 2}, sep, columns);
}

std::optional<double> time_left(double finished_seconds, int finished, int runs,
                               double seconds_in_run) {
  // Also keeps the division below from a zero count.
  if (finished <= 0) return std::nullopt;
  const double mean = finished_seconds / finished;
  return std::max(0.0, mean * (runs - finished) - seconds_in_run);
}

void show_progress(const std::string& line) {
  // The erase comes after the text and clears what a longer earlier line left to its right. No
  // newline is written, so the next call draws over the same line.
  const std::string text = "\r" + line + "\x1b[K" + (line.empty() ? "\r" : "");
  std::fwrite(text.data(), 1, text.size(), stderr);
}
