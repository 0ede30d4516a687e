/*
 * Phrases a run's progress as one line and estimates the time left from the mean of the finished
 * runs.
 */
#include "kovel/progress.h"

#include <algorithm>
#include <cmath>

namespace {

std::string duration(double seconds) {
  // Rounding comes first, so 59.6 s reads "1 min 0 s".
  const long s = std::lround(std::max(0.0, seconds));
  if (s < 60) return std::to_string(s) + " s";
  return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

}  // namespace

std::string progressline(int run, int runs, double secondsinrun, std::optional<double> secondsleft) {
  std::string line = "run " + std::to_string(run) + " of " + std::to_string(runs) + ": " +
                     duration(secondsinrun) + " in this run";
  if (secondsleft) line += ", about " + duration(*secondsleft) + " left";
  return line;
}

std::optional<double> timeleft(double finishedseconds, int finished, int runs,
                               double secondsinrun) {
  if (finished <= 0) return std::nullopt;
  const double mean = finishedseconds / finished;
  // With 2 of 5 runs finished in 40 s and 14 s into the third: 20 * 3 - 14 = 46 s.
  return std::max(0.0, mean * (runs - finished) - secondsinrun);
}
