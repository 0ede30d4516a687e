#include "kovel/report/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "driver/benchmark_definition.h"
#include "kovel/text/numbers.h"

std::int32_t median_of(std::vector<std::int32_t> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return values[mid];
  return static_cast<std::int32_t>((std::int64_t{values[mid - 1]} + values[mid]) / 2);
}

double binomial_half_cdf(std::size_t n, std::ptrdiff_t k) {
  if (k < 0) return 0;
  if (static_cast<std::size_t>(k) >= n) return 1;
  // Each term C(n, i) / 2^n in logarithms, so that no count of runs
  // overflows or underflows on the way.
  const double log_n = std::lgamma(double(n) + 1) - double(n) * std::log(2.0);
  double sum = 0;
  for (std::ptrdiff_t i = 0; i <= k; i++)
    sum += std::exp(log_n - std::lgamma(double(i) + 1) - std::lgamma(double(n) - double(i) + 1));
  return std::min(1.0, sum);
}

IntervalRank interval_rank(std::size_t n) {
  const auto coverage = [n](std::size_t k) {
    return 1 - 2 * binomial_half_cdf(n, static_cast<std::ptrdiff_t>(k) - 1);
  };
  IntervalRank best{1, coverage(1)};
  // Coverage falls as k grows: step up while the next still reaches it.
  for (std::size_t k = 2; k <= n / 2; k++) {
    const double c = coverage(k);
    if (c < INTERVAL_COVERAGE) break;
    best = {k, c};
  }
  return best;
}

Interval median_interval(std::vector<std::int32_t> values) {
  std::sort(values.begin(), values.end());
  const IntervalRank rank = interval_rank(values.size());
  return {values[rank.k - 1], values[values.size() - rank.k], rank.coverage};
}

double precision_of(std::int32_t median, const Interval& interval) {
  const double below = double(median) - interval.low, above = double(interval.high) - median;
  return std::max(below, above) / median;
}

std::int64_t trend_statistic(const std::vector<std::int32_t>& values) {
  std::int64_t s = 0;
  for (std::size_t i = 0; i < values.size(); i++)
    for (std::size_t j = i + 1; j < values.size(); j++) s += (values[j] > values[i]) - (values[j] < values[i]);
  return s;
}

double trend_p_exact(std::size_t n, std::int64_t s) {
  if (n < 2) return 1;
  // Without a trend every order is as likely, and S = N - 2D for D
  // inversions of N pairs; |S| >= |s| on either side, by symmetry twice
  // the chance of at most (N - |s|) / 2 inversions.
  const std::int64_t pairs = std::int64_t(n) * std::int64_t(n - 1) / 2;
  const std::int64_t most = (pairs - std::llabs(s)) / 2;
  // The distribution of inversions, one element added at a time; only
  // the counts up to `most` are needed.
  std::vector<double> p(static_cast<std::size_t>(most) + 1, 0.0), next(p.size());
  p[0] = 1;
  for (std::size_t m = 2; m <= n; m++) {
    // Adding the m-th element adds 0 to m-1 inversions, each as likely:
    // a sliding sum over the last m counts.
    double window = 0;
    for (std::size_t d = 0; d < p.size(); d++) {
      window += p[d];
      if (d >= m) window -= p[d - m];
      next[d] = window / double(m);
    }
    p.swap(next);
  }
  double tail = 0;
  for (const double x : p) tail += x;
  return std::min(1.0, 2 * tail);
}

double trend_p_normal(std::size_t n, std::int64_t s, double ties) {
  if (n < 2 || s == 0) return 1;
  const double nn = double(n);
  const double variance = (nn * (nn - 1) * (2 * nn + 5) - ties) / 18;
  if (!(variance > 0)) return 1;
  // A continuity correction: S moves in steps of 2.
  const double z = (double(std::llabs(s)) - 1) / std::sqrt(variance);
  return std::min(1.0, std::erfc(z / std::sqrt(2.0)));
}

double trend_p_value(const std::vector<std::int32_t>& values) {
  const std::size_t n = values.size();
  if (n < 2) return 1;
  const std::int64_t s = trend_statistic(values);
  if (n <= TREND_EXACT_MAX) return trend_p_exact(n, s);
  // Tied values narrow S's spread: each group of t equal values takes
  // t(t-1)(2t+5) from its variance.
  std::vector<std::int32_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  double ties = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j < n && sorted[j] == sorted[i]) j++;
    const double t = double(j - i);
    ties += t * (t - 1) * (2 * t + 5);
    i = j;
  }
  return trend_p_normal(n, s, ties);
}

double precision_so_far(const std::vector<std::int32_t>& measured) {
  return precision_of(median_of(measured), median_interval(measured));
}

bool enough_runs(const std::vector<std::int32_t>& measured, const RunPlan& plan) {
  const int n = static_cast<int>(measured.size());
  if (n >= plan.max_runs) return true;
  return n >= plan.min_runs && precision_so_far(measured) <= plan.target;
}

Summary summarize(const std::vector<RunRecord>& runs) {
  std::vector<std::int32_t> ms;
  for (const RunRecord& r : runs) ms.push_back(r.msecs);
  Summary s;
  s.min = *std::min_element(ms.begin(), ms.end());
  s.max = *std::max_element(ms.begin(), ms.end());
  s.median = median_of(ms);
  s.spread = static_cast<double>(s.max) / s.min;
  s.calls_per_second = static_cast<double>(BENCHMARK_AB_CALLS) * 1000.0 / s.median;
  s.interval = median_interval(ms);
  s.precision = precision_of(s.median, s.interval);
  return s;
}

namespace {

// A limit rounded to hundredths exactly as the table prints it.
double table_seconds(int nurses, std::int32_t msecs) {
  return std::strtod(format_number("%.2f", limitseconds(nurses, msecs * SECONDS_PER_UNIT_MS)).c_str(),
                     nullptr);
}

}  // namespace

std::vector<Limit> limits_for(std::int32_t msecs, const Interval& interval) {
  std::vector<Limit> out;
  for (const int n : NURSE_COUNTS)
    out.push_back({n, table_seconds(n, msecs), table_seconds(n, interval.low), table_seconds(n, interval.high)});
  return out;
}

std::vector<Limit> limits_for(std::int32_t msecs) { return limits_for(msecs, Interval{msecs, msecs, 0}); }
