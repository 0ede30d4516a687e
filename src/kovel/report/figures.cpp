#include "kovel/report/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "driver/benchmark_definition.h"
#include "kovel/report/schema.h"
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

std::optional<double> lag_one_rank_correlation(const std::vector<std::int32_t>& values) {
  const std::size_t n = values.size();
  if (n < 3) return std::nullopt;
  std::vector<double> r = ranks_of(std::vector<double>(values.begin(), values.end()));
  const double mean = double(n + 1) / 2;
  double squares = 0, lagged = 0;
  for (double& x : r) x -= mean, squares += x * x;
  if (!(squares > 0)) return std::nullopt;
  for (std::size_t i = 0; i + 1 < n; i++) lagged += r[i] * r[i + 1];
  return lagged / squares;
}

Dependence dependence_of(const std::vector<std::int32_t>& values) {
  if (values.size() < DEPENDENCE_FEWEST_RUNS) return {};
  const std::optional<double> r = lag_one_rank_correlation(values);
  if (!r) return {};
  const double n = double(values.size());
  const double corrected = std::clamp(*r + (1 + 4 * std::max(*r, 0.0)) / n, 0.0, DEPENDENCE_MOST);
  return {r, std::sqrt((1 + corrected) / (1 - corrected))};
}

Interval widened_interval(const std::vector<std::int32_t>& values) {
  Interval i = median_interval(values);
  const Dependence d = dependence_of(values);
  i.neighbours = d.correlation;
  i.widened = d.widened;
  if (d.widened > 1) {
    const double median = median_of(values);
    i.low = std::int32_t(std::max(1.0, std::floor(median - d.widened * (median - i.low))));
    i.high = std::int32_t(std::min(2147483647.0, std::ceil(median + d.widened * (i.high - median))));
  }
  return i;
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
  // Wichura's algorithm AS 241 (PPND16) for the lower quantile of 1 - p,
  // good to about 1e-16.
  const double q = 0.5 - p;
  double z;
  if (std::fabs(q) <= 0.425) {
    const double r = 0.180625 - q * q;
    z = q * (((((((2509.0809287301226727 * r + 33430.575583588128105) * r + 67265.770927008700853) * r +
                 45921.953931549871457) * r + 13731.693765509461125) * r + 1971.5909503065514427) * r +
              133.14166789178437745) * r + 3.387132872796366608) /
        (((((((5226.495278852545925 * r + 28729.085735721942674) * r + 39307.89580009271061) * r +
             21213.794301586595867) * r + 5394.1960214247511077) * r + 687.1870074920579083) * r +
          42.313330701600911252) * r + 1);
  } else {
    double r = std::sqrt(-std::log(q < 0 ? 1 - p : p));
    if (r <= 5) {
      r -= 1.6;
      z = (((((((7.7454501427834140764e-4 * r + 0.0227238449892691845833) * r + 0.24178072517745061177) * r +
               1.27045825245236838258) * r + 3.64784832476320460504) * r + 5.7694972214606914055) * r +
            4.6303378461565452959) * r + 1.42343711074968357734) /
          (((((((1.05075007164441684324e-9 * r + 5.475938084995344946e-4) * r + 0.0151986665636164571966) * r +
               0.14810397642748007459) * r + 0.68976733498510000455) * r + 1.6763848301838038494) * r +
            2.05319162663775882187) * r + 1);
    } else {
      r -= 5;
      z = (((((((2.01033439929228813265e-7 * r + 2.71155556874348757815e-5) * r + 0.0012426609473880784386) * r +
               0.026532189526576123093) * r + 0.29656057182850489123) * r + 1.7848265399172913358) * r +
            5.4637849111641143699) * r + 6.6579046435011037772) /
          (((((((2.04426310338993978564e-15 * r + 1.4215117583164458887e-7) * r + 1.8463183175100546818e-5) * r +
               7.868691311456132591e-4) * r + 0.0148753612908506148525) * r + 0.13692988092273580531) * r +
            0.59983220655588793769) * r + 1);
    }
    if (q < 0) z = -z;
  }
  return z;
}

namespace {

// Price and Bonett's c for n runs, and the z of its interval's coverage.
struct PriceBonett {
  std::size_t c;
  double z;
};
PriceBonett price_bonett(std::size_t n) {
  const std::size_t c = std::size_t(std::max(1L, std::lround((double(n) + 1) / 2 - std::sqrt(double(n)))));
  return {c, normal_quantile_upper(binomial_half_cdf(n, std::ptrdiff_t(c) - 1))};
}

}  // namespace

LogMedian log_median(const std::vector<std::int32_t>& runs) {
  std::vector<std::int32_t> sorted = runs;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const std::int32_t median = median_of(sorted);
  const auto [c, z] = price_bonett(n);
  const double error = (std::log(double(sorted[n - c])) - std::log(double(sorted[c - 1]))) / (2 * z);
  return {std::log(double(median)), std::max(error * dependence_of(runs).widened, 0.5 / median), n};
}

namespace {

// The seeded simulation's figures for 6 to 60 runs (kovel-generate
// reference): the runs, n times the variance of the log-median at unit
// noise, and the degrees of freedom and scale of the t its studentised
// distance follows. They rise and fall with n as Price and Bonett's c
// rounds: where c rounds up, fewer runs lie within [x(c), x(n+1-c)], and its
// error is the less sure.
constexpr MedianErrorTail MEDIAN_ERROR_TAILS[] = {
#include "kovel/report/median_error_tails.inc"
};

}  // namespace

MedianErrorTail fit_median_error_tail(std::size_t runs, std::int64_t draws) {
  const std::size_t n = runs;
  const auto [c, z] = price_bonett(n);
  Draws draws_of{0x6b6f76656c000000ULL + n};
  std::vector<double> x(n), distance(static_cast<std::size_t>(draws));
  std::vector<std::int32_t> order(n);
  double squares = 0;
  for (double& u : distance) {
    for (std::size_t i = 0; i < n; i++) x[i] = draws_of.normal(), order[i] = std::int32_t(std::lround(x[i] * 1e6));
    // The widening reads the runs in their order; the error, their order
    // statistics.
    const double widened = dependence_of(order).widened;
    std::sort(x.begin(), x.end());
    const double median = n % 2 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2;
    squares += median * median;
    u = std::fabs(median) / (widened * (x[n - c] - x[c - 1]) / (2 * z));
  }
  std::sort(distance.begin(), distance.end());
  const auto tail = [&](double p) { return distance[std::size_t((1 - p) * double(distance.size()))]; };
  const double q2 = tail(1e-2), q4 = tail(1e-4);
  // The degrees of freedom whose t has the same ratio of the two quantiles,
  // by halving on their logarithm (the ratio falls as they grow); then its
  // scale.
  const auto t = [](double p, double df) { return student_t_quantile_upper(p / 2, df); };
  double low = 0.5, high = 1000;
  for (int i = 0; i < 80; i++) {
    const double df = std::sqrt(low * high);
    (t(1e-4, df) / t(1e-2, df) > q4 / q2 ? low : high) = df;
  }
  const double df = std::sqrt(low * high);
  return {int(n), squares / double(draws) * double(n), df, q2 / t(1e-2, df)};
}

MedianErrorTail median_error_tail(std::size_t runs) {
  const std::size_t first = std::size_t(MEDIAN_ERROR_TAILS[0].runs);
  if (runs >= first && runs - first < std::size(MEDIAN_ERROR_TAILS)) return MEDIAN_ERROR_TAILS[runs - first];
  const double n = double(runs);
  return {int(std::min(runs, std::size_t(1) << 30)), 1.5707963267948966, 1.25 * std::sqrt(n),
          1 - 0.6 / std::sqrt(n)};
}

RatioTest ratio_test(const LogMedian& base, const LogMedian& row) {
  const MedianErrorTail b = median_error_tail(base.runs), r = median_error_tail(row.runs);
  const double vb = std::pow(b.scale * base.error, 2), vr = std::pow(r.scale * row.error, 2);
  // Welch and Satterthwaite's degrees of freedom, from the variances the run
  // counts give equal machines, and from the two errors as they came.
  const auto welch = [&](double x, double y) { return (x + y) * (x + y) / (x * x / b.degrees + y * y / r.degrees); };
  const double by_counts = welch(b.variance / double(base.runs), r.variance / double(row.runs));
  return {base.value - row.value, std::sqrt(vb + vr), std::min(by_counts, welch(vb, vr))};
}

double RatioTest::p_value() const { return std::min(1.0, 2 * student_t_upper(std::fabs(difference) / error, degrees)); }

double RatioTest::reach(double confidence) const {
  return error * student_t_quantile_upper((1 - confidence) / 2, degrees);
}

double student_t_quantile_upper(double p, double df) {
  // Newton's steps on the logarithm of the tail, from the normal's quantile
  // widened by the t's first correction; the tail falls as t grows, so a
  // step that overshoots is halved.
  const double z = normal_quantile_upper(p);
  double t = std::max(0.0, z * (1 + (z * z + 1) / (4 * df)));
  const double norm = std::lgamma((df + 1) / 2) - std::lgamma(df / 2) - 0.5 * std::log(df * 3.141592653589793);
  for (int i = 0; i < 60; i++) {
    const double tail = student_t_upper(t, df);
    const double density = std::exp(norm - (df + 1) / 2 * std::log1p(t * t / df));
    if (!(tail > 0) || !(density > 0)) break;
    const double step = (std::log(tail) - std::log(p)) * tail / density;
    t += step;
    if (std::fabs(step) <= 1e-12 * std::max(1.0, std::fabs(t))) break;
  }
  return t;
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
  f.widened = dependence_of(measured).widened;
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
    precisions.push_back(precision_of_sorted(sample, k) * widened);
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
    double precision = precision_of_sorted(sorted, rank_for(sorted.size())) * widened;
    while (precision > target && std::int64_t(sorted.size()) < FORECAST_PATH_RUNS) {
      const double x = smoothed_draw(*this, world, draws);
      sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), x), x);
      precision = precision_of_sorted(sorted, rank_for(sorted.size())) * widened;
    }
    // Beyond the runs followed, the precision falls as one over their root.
    const double stop = precision > target ? std::ceil(double(sorted.size()) * std::pow(precision / target, 2))
                                           : double(sorted.size());
    stops.push_back(std::min(stop, double(MOST)));
  }
  return {std::int64_t(quantile(stops, FORECAST_RANGE_LOW)), std::int64_t(std::ceil(quantile(stops, FORECAST_RANGE_HIGH)))};
}

double precision_so_far(const std::vector<std::int32_t>& measured) {
  return precision_of(median_of(measured), widened_interval(measured));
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

Summary summarize(const std::vector<RunRecord>& runs, int rules) {
  const std::vector<std::int32_t> ms = run_times(runs);
  Summary s;
  s.min = *std::min_element(ms.begin(), ms.end());
  s.max = *std::max_element(ms.begin(), ms.end());
  s.median = median_of(ms);
  s.spread = static_cast<double>(s.max) / s.min;
  s.calls_per_second = static_cast<double>(BENCHMARK_AB_CALLS) * 1000.0 / s.median;
  s.interval = rules >= since_of(fields::interval::ALL, &Interval::widened) ? widened_interval(ms) : median_interval(ms);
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
