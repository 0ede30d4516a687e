#include "kovel/report/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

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

double sen_slope(const std::vector<std::int32_t>& values) {
  std::vector<double> slopes;
  for (std::size_t i = 0; i < values.size(); i++)
    for (std::size_t j = i + 1; j < values.size(); j++)
      slopes.push_back((double(values[j]) - values[i]) / double(j - i));
  if (slopes.empty()) return 0;
  const std::size_t mid = slopes.size() / 2;
  std::nth_element(slopes.begin(), slopes.begin() + mid, slopes.end());
  if (slopes.size() % 2 == 1) return slopes[mid];
  const double upper = slopes[mid];
  return (upper + *std::max_element(slopes.begin(), slopes.begin() + mid)) / 2;
}

namespace {

// A generator of its own (splitmix64), so that every system draws alike.
struct Draws {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double uniform() { return (double(next() >> 11) + 0.5) / 9007199254740992.0; }
  double normal() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }
  std::size_t below(std::size_t n) { return std::size_t(next() % n); }
};

// The ranks of the values, 1 to n, equal ones sharing the mean of theirs.
std::vector<double> ranks_of(const std::vector<double>& v) {
  std::vector<std::size_t> order(v.size());
  for (std::size_t i = 0; i < order.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
  std::vector<double> ranks(v.size());
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) j++;
    for (std::size_t k = i; k <= j; k++) ranks[order[k]] = (double(i) + double(j)) / 2 + 1;
    i = j + 1;
  }
  return ranks;
}

std::optional<double> pearson(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = double(a.size());
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); i++) ma += a[i], mb += b[i];
  ma /= n, mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); i++) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  if (!(saa > 0 && sbb > 0)) return std::nullopt;
  return std::clamp(sab / std::sqrt(saa * sbb), -1.0, 1.0);
}

// The regularized incomplete beta function I_x(a, b), by its continued
// fraction (Lentz's method).
double incomplete_beta(double x, double a, double b) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  if (x > (a + 1) / (a + b + 2)) return 1 - incomplete_beta(1 - x, b, a);
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) +
                                b * std::log(1 - x)) / a;
  constexpr double TINY = 1e-300;
  double f = 1, c = 1, d = 0;
  for (int i = 0; i <= 400; i++) {
    const int m = i / 2;
    double numerator;
    if (i == 0) numerator = 1;
    else if (i % 2 == 0) numerator = (m * (b - m) * x) / ((a + 2 * m - 1) * (a + 2 * m));
    else numerator = -((a + m) * (a + b + m) * x) / ((a + 2 * m) * (a + 2 * m + 1));
    d = 1 + numerator * d;
    if (std::fabs(d) < TINY) d = TINY;
    d = 1 / d;
    c = 1 + numerator / c;
    if (std::fabs(c) < TINY) c = TINY;
    const double step = c * d;
    f *= step;
    if (std::fabs(1 - step) < 1e-12) break;
  }
  return front * (f - 1);
}

}  // namespace

NeighbourTest neighbour_test(const std::vector<std::int32_t>& values) {
  const std::size_t n = values.size();
  if (n < 3) return {0, 1};
  std::vector<double> r = ranks_of(std::vector<double>(values.begin(), values.end()));
  const double mean = double(n + 1) / 2;
  double squares = 0;
  for (double& x : r) x -= mean, squares += x * x;
  if (!(squares > 0)) return {0, 1};
  // Twice the centred ranks are whole: the sums of neighbours' products
  // compare exactly.
  const auto lagged = [&](const std::vector<double>& v) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i++) sum += std::llround(4 * v[i] * v[i + 1]);
    return sum;
  };
  const std::int64_t observed = lagged(r);
  const NeighbourTest base{double(observed) / 4 / squares, 1};
  std::int64_t at_least = 0, orders = 0;
  if (n <= NEIGHBOUR_EXACT_MAX) {
    std::vector<double> order = r;
    std::sort(order.begin(), order.end());
    do {
      orders++;
      at_least += lagged(order) >= observed;
    } while (std::next_permutation(order.begin(), order.end()));
    return {base.correlation, double(at_least) / double(orders)};
  }
  // Random orders, by Fisher and Yates's shuffle with a generator of its
  // own (splitmix64), seeded from the values.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (const std::int32_t v : values) state = (state ^ std::uint64_t(std::uint32_t(v))) * 0x100000001b3ULL;
  Draws draws{state};
  std::vector<double> order = r;
  for (int k = 0; k < NEIGHBOUR_ORDERS; k++) {
    for (std::size_t i = n - 1; i > 0; i--) std::swap(order[i], order[draws.below(i + 1)]);
    at_least += lagged(order) >= observed;
  }
  // The observed order counts as one of them, so that p is never 0.
  return {base.correlation, double(at_least + 1) / double(NEIGHBOUR_ORDERS + 1)};
}

std::optional<double> rank_correlation(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size() || a.size() < 3) return std::nullopt;
  return pearson(ranks_of(a), ranks_of(b));
}

double student_t_upper(double t, double df) {
  const double tail = 0.5 * incomplete_beta(df / (df + t * t), df / 2, 0.5);
  return t >= 0 ? tail : 1 - tail;
}

namespace {

// How many orders of the ranks 1..n give each sum of products with 1..n,
// counted once for each n and kept: the exact distribution of Spearman's
// statistic without ties, which every report of that many runs without
// equal readings shares. Index: the sum less its least, n(n+1)(n+2)/6.
const std::vector<double>& untied_sums(std::size_t n) {
  static std::vector<double> cache[RANK_EXACT_MAX + 1];
  std::vector<double>& counts = cache[n];
  if (!counts.empty()) return counts;
  std::vector<int> order(n);
  for (std::size_t i = 0; i < n; i++) order[i] = static_cast<int>(i + 1);
  const std::int64_t least = std::int64_t(n) * (n + 1) * (n + 2) / 6;
  const std::int64_t most = std::int64_t(n) * (n + 1) * (2 * n + 1) / 6;
  counts.assign(static_cast<std::size_t>(most - least) + 1, 0);
  do {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < n; i++) sum += std::int64_t(i + 1) * order[i];
    counts[static_cast<std::size_t>(sum - least)]++;
  } while (std::next_permutation(order.begin(), order.end()));
  return counts;
}

}  // namespace

double rank_correlation_p(const std::vector<double>& a, const std::vector<double>& b) {
  const std::optional<double> rho = rank_correlation(a, b);
  if (!rho) return 1;
  const std::size_t n = a.size();
  if (n <= RANK_EXACT_MAX) {
    // Every order of one series' ranks against the other's, as likely as
    // each other. The ranks' sums and squares are the same in every order,
    // so the correlation rises with the sum of the ranks' products alone;
    // ranks are whole or halves, so twice those sums are whole.
    std::vector<double> ra = ranks_of(a), rb = ranks_of(b);
    std::int64_t observed = 0;
    for (std::size_t i = 0; i < n; i++) observed += std::llround(4 * ra[i] * rb[i]);
    const auto untied = [n](const std::vector<double>& r) {
      return std::all_of(r.begin(), r.end(), [](double x) { return x == std::floor(x); }) &&
             std::set<double>(r.begin(), r.end()).size() == n;
    };
    if (untied(ra) && untied(rb)) {
      const std::vector<double>& counts = untied_sums(n);
      const std::int64_t least = std::int64_t(n) * (n + 1) * (n + 2) / 6;
      double at_least = 0, orders = 0;
      for (std::size_t i = 0; i < counts.size(); i++) {
        orders += counts[i];
        if (4 * (std::int64_t(i) + least) >= observed) at_least += counts[i];
      }
      return at_least / orders;
    }
    // With ties, each distinct order of the series with more ties: every
    // distinct order is as likely as another.
    if (std::set<double>(ra.begin(), ra.end()).size() < std::set<double>(rb.begin(), rb.end()).size())
      std::swap(ra, rb);
    // Twice each rank is whole: the products are summed in whole numbers.
    std::vector<std::int64_t> qa(n), qb(n);
    for (std::size_t i = 0; i < n; i++) qa[i] = std::llround(2 * ra[i]), qb[i] = std::llround(2 * rb[i]);
    std::sort(qb.begin(), qb.end());
    std::size_t at_least = 0, orders = 0;
    do {
      std::int64_t sum = 0;
      for (std::size_t i = 0; i < n; i++) sum += qa[i] * qb[i];
      orders++;
      if (sum >= observed) at_least++;
    } while (std::next_permutation(qb.begin(), qb.end()));
    return double(at_least) / double(orders);
  }
  if (*rho >= 1) return 0;
  const double df = double(n) - 2;
  return student_t_upper(*rho * std::sqrt(df / (1 - *rho * *rho)), df);
}

double normal_upper(double z) { return std::erfc(z / std::sqrt(2.0)) / 2; }

double normal_quantile_upper(double p) {
  // By halving: the tail falls as z grows, and 100 steps reach a double's
  // precision over any z a p-value can have.
  double low = -40, high = 40;
  for (int i = 0; i < 100; i++) {
    const double mid = (low + high) / 2;
    (normal_upper(mid) > p ? low : high) = mid;
  }
  return (low + high) / 2;
}

LogMedian log_median(const std::vector<std::int32_t>& runs) {
  std::vector<std::int32_t> sorted = runs;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const std::int32_t median = median_of(sorted);
  const std::size_t c = std::size_t(std::max(1L, std::lround((double(n) + 1) / 2 - std::sqrt(double(n)))));
  const double z = normal_quantile_upper(binomial_half_cdf(n, std::ptrdiff_t(c) - 1));
  const double error = (std::log(double(sorted[n - c])) - std::log(double(sorted[c - 1]))) / (2 * z);
  return {std::log(double(median)), std::max(error, 0.5 / median)};
}

std::size_t rejected_by_step_up(std::vector<double> p_values, double false_share) {
  std::sort(p_values.begin(), p_values.end());
  const double m = double(p_values.size());
  for (std::size_t i = p_values.size(); i > 0; i--)
    if (p_values[i - 1] <= double(i) * false_share / m) return i;
  return 0;
}

namespace {

std::uint64_t seed_of(const std::vector<double>& values) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const double v : values) h = (h ^ std::uint64_t(std::llround(v * 1e9))) * 0x100000001b3ULL;
  return h;
}

// The precision of sorted values by the interval's rule, its ends the k-th
// from either side: how far the median may be off, a share of it.
double precision_of_sorted(const std::vector<double>& sorted, std::size_t k) {
  const std::size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  return std::max(median - sorted[k - 1], sorted[n - k] - median) / median;
}

// A value drawn from what the runs show: one of `from` drawn again,
// smoothed by the forecast's kernel and drawn in so that the spread is the
// runs' own.
double smoothed_draw(const Forecast& f, const std::vector<double>& from, Draws& draws) {
  // The value first, then the kernel's noise: the order of the draws is
  // fixed, so that every compiler draws alike.
  const double picked = from[draws.below(from.size())];
  const double noise = draws.normal();
  return f.mean + (picked - f.mean + f.bandwidth * noise) * f.shrink;
}

// The values' standard deviation, with n - 1.
double deviation(const std::vector<double>& values) {
  const double n = double(values.size());
  double mean = 0, squares = 0;
  for (const double v : values) mean += v / n;
  for (const double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / (n - 1));
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double at = q * double(values.size() - 1);
  const std::size_t i = std::size_t(at);
  return i + 1 < values.size() ? values[i] + (at - double(i)) * (values[i + 1] - values[i]) : values.back();
}

}  // namespace

std::optional<Forecast> forecast(const std::vector<std::int32_t>& measured) {
  if (measured.size() < 3) return std::nullopt;
  const double median = median_of(measured);
  Forecast f;
  for (const std::int32_t m : measured) f.runs.push_back(m / median);
  std::sort(f.runs.begin(), f.runs.end());
  // Silverman's rule: 0.9 min(sd, IQR / 1.34) n^(-1/5).
  const double n = double(f.runs.size());
  const double sd = deviation(f.runs);
  const double iqr = quantile(f.runs, 0.75) - quantile(f.runs, 0.25);
  const double spread = iqr > 0 ? std::min(sd, iqr / 1.34) : sd;
  f.bandwidth = 0.9 * spread * std::pow(n, -0.2);
  // The kernel widens the runs' spread; drawn values are drawn in again
  // toward the mean, so that their variance is the runs' own.
  f.mean = 0;
  for (const double r : f.runs) f.mean += r / n;
  f.shrink = sd > 0 ? 1 / std::sqrt(1 + f.bandwidth * f.bandwidth / (sd * sd)) : 1;
  return f;
}

double Forecast::precision_with(std::int64_t count) const {
  if (count < 1) count = 1;
  const std::int64_t drawn = std::min(count, FORECAST_DRAWN_MOST);
  const std::size_t k = interval_rank(std::size_t(drawn)).k;
  Draws draws{seed_of(runs) ^ std::uint64_t(drawn)};
  std::vector<double> precisions, sample(static_cast<std::size_t>(drawn));
  for (int d = 0; d < FORECAST_DRAWS; d++) {
    for (double& x : sample) x = smoothed_draw(*this, runs, draws);
    std::sort(sample.begin(), sample.end());
    precisions.push_back(precision_of_sorted(sample, k));
  }
  const double typical = quantile(precisions, 0.5);
  return count > drawn ? typical * std::sqrt(double(drawn) / double(count)) : typical;
}

namespace {

// The interval's rank for each count of runs up to FORECAST_PATH_RUNS, worked
// out once.
std::size_t rank_for(std::size_t n) {
  static const std::vector<std::size_t> ranks = [] {
    std::vector<std::size_t> r(std::size_t(FORECAST_PATH_RUNS) + 1, 1);
    for (std::size_t i = 1; i < r.size(); i++) r[i] = interval_rank(i).k;
    return r;
  }();
  return ranks[n];
}

}  // namespace

Forecast::Runs Forecast::runs_for(double target) const {
  constexpr std::int64_t MOST = 1'000'000'000'000;
  if (!(target > 0)) return {MOST, MOST};
  Draws draws{seed_of(runs) + 1};
  std::vector<double> stops, world(runs.size()), sorted;
  for (int path = 0; path < FORECAST_DRAWS; path++) {
    // A distribution the runs so far could have come from: they drawn again.
    for (double& x : world) x = runs[draws.below(runs.size())];
    // The calibration carried on from the runs so far, by its stopping rule.
    sorted = runs;
    double precision = precision_of_sorted(sorted, rank_for(sorted.size()));
    while (precision > target && std::int64_t(sorted.size()) < FORECAST_PATH_RUNS) {
      const double x = smoothed_draw(*this, world, draws);
      sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), x), x);
      precision = precision_of_sorted(sorted, rank_for(sorted.size()));
    }
    // Beyond the runs followed, the precision falls as one over their root.
    const double stop = precision > target ? std::ceil(double(sorted.size()) * std::pow(precision / target, 2))
                                           : double(sorted.size());
    stops.push_back(std::min(stop, double(MOST)));
  }
  return {std::int64_t(quantile(stops, FORECAST_RANGE_LOW)), std::int64_t(std::ceil(quantile(stops, FORECAST_RANGE_HIGH)))};
}

double precision_so_far(const std::vector<std::int32_t>& measured) {
  return precision_of(median_of(measured), median_interval(measured));
}

bool enough_runs(const std::vector<std::int32_t>& measured, const RunPlan& plan) {
  const int n = static_cast<int>(measured.size());
  if (n >= plan.max_runs) return true;
  return n >= plan.min_runs && precision_so_far(measured) <= plan.target;
}

std::vector<std::int32_t> run_times(const std::vector<RunRecord>& runs) {
  std::vector<std::int32_t> ms;
  for (const RunRecord& r : runs) ms.push_back(r.msecs);
  return ms;
}

Summary summarize(const std::vector<RunRecord>& runs) {
  const std::vector<std::int32_t> ms = run_times(runs);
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
