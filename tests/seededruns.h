// Seeded run times for the simulations that hold kovel's words about noise:
// runs about 20,000 ms that vary independently, that depend on the run
// before them (a lag-one dependence, as where the host's load lasts), that
// fall into a slow state for several runs at a time, or that trend.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kovel/report/comparison.h"
#include "kovel/report/figures.h"

struct Noise {
  enum class Kind { Independent, Dependent, SlowState, Trend } kind = Kind::Independent;
  double dependence = 0;  // of a run on the one before it (Dependent)
  double trend = 0;       // the whole calibration's trend, a share of 20,000 ms (Trend)
};

class SeededRuns {
 public:
  explicit SeededRuns(std::uint64_t seed) : random_(seed) {}

  double normal() { return normal_(random_); }
  double uniform() { return uniform_(random_); }

  // `count` runs of noise `cv` (a share of 20,000 ms), in the order they ran;
  // with `count` 0, as many as the auto plan makes.
  std::vector<std::int32_t> runs(const Noise& noise, double cv, int count) {
    state_ = normal();
    slow_ = uniform() < 0.3;
    std::vector<std::int32_t> out;
    const int planned = count > 0 ? count : AUTO_RUNS.max_runs;
    while (count > 0 ? int(out.size()) < count : !enough_runs(out, AUTO_RUNS)) {
      const double along = planned > 1 ? double(out.size()) / (planned - 1) - 0.5 : 0;
      out.push_back(std::int32_t(std::lround(20000 * (1 + cv * next(noise) + noise.trend * along))));
    }
    return out;
  }

  // The median the runs of `noise` have in the long run, in ms: a slow
  // state of three times the noise, entered with a chance of 0.15 a run and
  // left with 0.35, is there 30 % of the time and moves it up.
  static double true_median(const Noise& noise, double cv) {
    if (noise.kind != Noise::Kind::SlowState) return 20000;
    double low = -3, high = 6;
    for (int i = 0; i < 100; i++) {
      const double x = (low + high) / 2;
      const double below = 0.7 * std::erfc(-x / std::sqrt(2.0)) / 2 + 0.3 * std::erfc(-(x - 3) / std::sqrt(2.0)) / 2;
      (below < 0.5 ? low : high) = x;
    }
    return 20000 * (1 + cv * low);
  }

 private:
  double next(const Noise& noise) {
    switch (noise.kind) {
      case Noise::Kind::Dependent:
        state_ = noise.dependence * state_ + std::sqrt(1 - noise.dependence * noise.dependence) * normal();
        return state_;
      case Noise::Kind::SlowState:
        slow_ = slow_ ? uniform() >= 0.35 : uniform() < 0.15;
        return normal() + (slow_ ? 3 : 0);
      case Noise::Kind::Independent:
      case Noise::Kind::Trend: break;
    }
    return normal();
  }

  std::mt19937_64 random_;
  std::normal_distribution<double> normal_{0, 1};
  std::uniform_real_distribution<double> uniform_{0, 1};
  double state_ = 0;
  bool slow_ = false;
};

// A row of the given run times, with only what the words need.
inline CompareRow row_of(const std::vector<std::int32_t>& ms) {
  CompareRow row{};
  for (const std::int32_t m : ms) {
    RunRecord r{};
    r.msecs = m;
    row.report.runs.push_back(r);
  }
  row.report.summary = summarize(row.report.runs);
  return row;
}
