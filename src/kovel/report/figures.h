// The figures drawn from a calibration's runs: the median, its interval and
// precision, the trend of the runs in their order, the summary and the
// seven limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kovel/report/model.h"

// The median of the measured values; of an even number, the mean of the
// middle two rounded down, so that the table is built from a whole
// millisecond. Needs at least one value.
std::int32_t median_of(std::vector<std::int32_t> values);

// The confidence the interval aims for.
inline constexpr double INTERVAL_COVERAGE = 0.95;

// The probability that a binomial count of n trials at one half is at most
// k: P(Bin(n, 1/2) <= k).
double binomial_half_cdf(std::size_t n, std::ptrdiff_t k);

// Which order statistics bound the median's interval for n values: the
// largest k <= n/2 whose interval [x(k), x(n+1-k)] covers the median with
// probability 1 - 2 P(Bin(n, 1/2) <= k-1) of at least INTERVAL_COVERAGE;
// k = 1 (the fastest and the slowest) where none reaches it. No
// assumption on the shape of the timings. Needs n >= 1.
struct IntervalRank {
  std::size_t k;
  double coverage;
};
IntervalRank interval_rank(std::size_t n);

// The median's interval of the measured values, with its coverage, from
// their order statistics alone: for values that vary independently (the
// rule of formats 3 to 5).
Interval median_interval(std::vector<std::int32_t> values);

// Whether the values, in their order, resemble their neighbours, and how
// much wider that draws the median's interval (from format 6). The lag-one
// rank correlation r of the values (neighbour_test's), from
// DEPENDENCE_FEWEST_RUNS values on and where they are not all alike; its
// bias in so few values corrected as a lag-one correlation's is, r + (1 +
// 4 max(r, 0)) / n, and held within 0 and DEPENDENCE_MOST. The interval's
// distances from the median then grow by the root of n over the effective
// number of values n (1 - r) / (1 + r): sqrt((1 + r) / (1 - r)), 1 where the
// corrected correlation is not above 0, at most 2.
inline constexpr std::size_t DEPENDENCE_FEWEST_RUNS = 6;
inline constexpr double DEPENDENCE_MOST = 0.6;
struct Dependence {
  std::optional<double> correlation;  // the lag-one rank correlation, as measured
  double widened = 1;
};
Dependence dependence_of(const std::vector<std::int32_t>& values);

// The median's interval of today's rules (format 6): median_interval's,
// each end's distance from the median widened by dependence_of's factor and
// rounded outward to a whole ms, with the factor and the correlation. By
// seeded simulation (normal noise, 20,000 intervals each), it holds the
// median, where the median_interval holds it:
//                     6 runs        12 runs       30 runs      the auto plan
//   independent       97.7 (96.8)   97.1 (96.1)   96.6 (95.9)  96.2 (95.3)
//   dependence 0.3    94.4 (91.8)   94.2 (90.4)   94.8 (89.9)  92.3 (89.2)
//   dependence 0.5    89.9 (84.8)   91.1 (83.2)   93.6 (82.4)  87.6 (80.7)
//   dependence 0.7    82.1 (71.8)   84.5 (68.8)   89.4 (68.2)  78.6 (66.1)
//   a slow state      92.4 (90.0)   92.0 (88.0)   93.4 (87.4)  90.8 (87.1)
// times in 100 (noise of 1 %; the auto plan stopping by this interval; a
// lasting dependence of a run on the one before it, AR(1); a slow state of
// three times the noise, entered with a chance of 0.15 a run and left with
// 0.35), for an interval 1.23, 1.17 and 1.10 times as wide at 6, 12 and 30
// runs that vary independently.
Interval widened_interval(const std::vector<std::int32_t>& values);

// The lag-one rank correlation of the values in their order (equal values
// sharing the mean of their ranks); nothing for fewer than three values or
// all alike.
std::optional<double> lag_one_rank_correlation(const std::vector<std::int32_t>& values);

// How far the median may be off, as a share of it: the larger distance
// from the median to an end of its interval.
double precision_of(std::int32_t median, const Interval& interval);

// The two-sided p-value of the Mann-Kendall test for a trend in the
// values in their order: S counts the later values above an earlier one
// less those below it (equal ones count neither). Up to TREND_EXACT_MAX
// values the p-value is the exact probability under no trend, from the
// distribution of inversions of a random order, that |S| is as large;
// that costs the cube of the values' number. Beyond it, S's normal
// approximation, with a continuity correction and the variance narrowed
// by the tied values, which from 30 values on lies within 0.001 of the
// exact p-value wherever that is from 0.01 to 0.1. 1 for fewer than two
// values.
inline constexpr std::size_t TREND_EXACT_MAX = 40;
double trend_p_value(const std::vector<std::int32_t>& values);

// The two ways to the p-value of an S of n values: exact (ties not
// counted), and the normal approximation, `ties` being the sum of
// t(t-1)(2t+5) over the groups of t equal values.
double trend_p_exact(std::size_t n, std::int64_t s);
double trend_p_normal(std::size_t n, std::int64_t s, double ties);

// The test's S: positive where later values tend to be larger (the runs
// grew slower), negative where smaller.
std::int64_t trend_statistic(const std::vector<std::int32_t>& values);

// Sen's slope of the values in their order: the median of the slopes
// between every two of them, (later − earlier) / their distance apart; 0
// for fewer than two.
double sen_slope(const std::vector<std::int32_t>& values);

// Whether each value, in their order, resembles the one before it: the
// lag-one correlation of their ranks (equal values sharing the mean of
// theirs), and the chance, were every order as likely, of one as large or
// larger (one-sided: a lasting state makes neighbours alike). Exact over
// every order up to NEIGHBOUR_EXACT_MAX values; beyond, over
// NEIGHBOUR_ORDERS random orders drawn by a generator seeded from the
// values, so that the same values always give the same answer. p is 1 for
// fewer than three values or all alike.
inline constexpr std::size_t NEIGHBOUR_EXACT_MAX = 8;
inline constexpr int NEIGHBOUR_ORDERS = 4000;
struct NeighbourTest {
  double correlation;
  double p;
};
NeighbourTest neighbour_test(const std::vector<std::int32_t>& values);

// How many runs a calibration makes: at least `min_runs`, then one more
// at a time until the median's precision is within `target` (a share) or
// `max_runs` are made. A fixed count N is min = max = N.
struct RunPlan {
  int min_runs, max_runs;
  double target;
};
inline constexpr RunPlan AUTO_RUNS{6, 12, 0.01};

// Whether the runs measured so far, in milliseconds, are enough.
bool enough_runs(const std::vector<std::int32_t>& measured, const RunPlan& plan);

// The precision of the median of the values so far, by today's interval
// (widened_interval); 0 for one value.
double precision_so_far(const std::vector<std::int32_t>& measured);

// Spearman's rank correlation of two series of the same length: the
// correlation of their ranks (equal values share the mean of their ranks),
// from -1 to 1. Nothing for fewer than three pairs, or a series of equal
// values.
std::optional<double> rank_correlation(const std::vector<double>& a, const std::vector<double>& b);

// The chance, under no relation, of a rank correlation of `a` and `b` at
// least as large as theirs (one-sided): exact, over every order of `b`'s
// ranks, up to RANK_EXACT_MAX pairs; beyond, from Student's t with n - 2
// degrees of freedom, t = rho sqrt((n - 2) / (1 - rho^2)). 1 where there is
// no correlation to judge.
inline constexpr std::size_t RANK_EXACT_MAX = 9;
double rank_correlation_p(const std::vector<double>& a, const std::vector<double>& b);

// Student's t distribution's upper tail, P(T >= t), for `df` degrees of
// freedom.
double student_t_upper(double t, double df);

// The standard normal distribution's upper tail, P(Z > z), and the z whose
// upper tail is `p` (0 < p < 1).
double normal_upper(double z);
double normal_quantile_upper(double p);

// The logarithm of the runs' median and its standard error, from their
// order statistics alone (Price and Bonett): the distribution-free interval
// [x(c), x(n+1-c)] with c = round((n+1)/2 - sqrt(n)), at least 1, holds the
// median with probability 1 - 2 P(Bin(n, 1/2) <= c-1); read as the median
// plus or minus z standard errors at that coverage, it gives the error,
// widened as today's interval of the median is where the runs resemble
// their neighbours (dependence_of). On the logarithm, so that a ratio of two
// medians is a difference. The error is at least half a millisecond over the
// median, the resolution of a run's time. Needs two runs or more.
struct LogMedian {
  double value;
  double error;
  std::size_t runs = 0;
};
LogMedian log_median(const std::vector<std::int32_t>& runs);

// How the error of a median of n runs behaves, by seeded simulation of
// normal noise (kovel-generate reference, 4,000,000 medians for each count,
// each error widened as log_median widens it): the variance of the
// log-median of n runs at unit noise, times n; and the Student's t (its
// degrees of freedom and scale) that the median's distance from the true
// one over its error follows in its two-sided tail from 1 in 100 to 1 in
// 10,000. The error from two order statistics is itself uncertain, as if
// from 5 to 13 degrees of freedom over 6 to 60 runs, and the widening makes
// it larger on average, hence a scale below 1. From 6 runs on; beyond the
// 60 of the table, the variance pi / 2, the degrees of freedom 1.25 sqrt(n)
// and the scale 1 - 0.6 / sqrt(n), near what the simulation finds at 80 to
// 1,000 runs (1.3 to 1.5 sqrt(n), and 0.93 to 1.00).
struct MedianErrorTail {
  int runs;
  double variance;  // of the log-median at unit noise, times the runs
  double degrees;   // of freedom
  double scale;     // the t the median's distance over its error follows, times this
};
MedianErrorTail median_error_tail(std::size_t runs);

// The same found anew by a seeded simulation of `draws` medians of `runs`
// runs of normal noise, each run's error widened as log_median widens it:
// the degrees of freedom whose t has the ratio of the distance's two-sided
// quantiles at 1 in 100 and 1 in 10,000 that the simulation finds, and the
// scale that matches the first. The same runs and draws give the same
// figures on every system.
MedianErrorTail fit_median_error_tail(std::size_t runs, std::int64_t draws);

// The log of the ratio of two medians against 0, as two machines as fast as
// each other give it: the difference of their logs over its error, the root
// of the sum of each error's square times its scale's, read against
// Student's t. Its degrees of freedom are the fewer of two: those of the run
// counts on both sides alone, as Welch and Satterthwaite combine them for
// machines of equal noise (each side's variance and degrees from
// median_error_tail), and those the two errors themselves give, so that a
// side whose error is small by chance does not borrow the other's degrees.
// By seeded simulation of equal machines, the chance of a p-value below 1 in
// 6,000 is at most the nominal one for every pair of run counts from 6 to
// 60 (normal noise, 1,000,000 pairs each).
struct RatioTest {
  double difference;  // base - row, of the logs
  double error;
  double degrees;
  // The two-sided chance of a difference so large between equal machines.
  double p_value() const;
  // How far the interval of the difference reaches either way at
  // `confidence`.
  double reach(double confidence) const;
};
RatioTest ratio_test(const LogMedian& base, const LogMedian& row);

// Student's t's t whose upper tail is `p` (0 < p < 1), for `df` degrees of
// freedom.
double student_t_quantile_upper(double p, double df);

// How many of the hypotheses whose p-values are given Benjamini and
// Hochberg's step-up rule rejects, keeping the expected share of false
// rejections among them at `false_share`: the largest i with the i-th
// smallest p at most i * false_share / m. The rejected are the i smallest.
std::size_t rejected_by_step_up(std::vector<double> p_values, double false_share);

// What more runs would buy, forecast from the runs so far by the
// interval's own rule. The runs so far stand for the distribution they come
// from, each smoothed by a normal kernel of Silverman's width and drawn
// toward their mean so that the smoothing keeps their variance.
// - The precision N runs would typically give: the median, over
//   FORECAST_DRAWS draws of N runs, of the larger side of the median's
//   interval from the ranks k(N); from FORECAST_DRAWN_MOST runs on, where
//   the ranks are fine enough, falling as one over the root of N.
// - How many runs a target needs: the calibration carried on from the runs
//   so far, run by run, until its stopping rule is met, over FORECAST_DRAWS
//   paths, each drawing from the runs drawn again (a few runs tell their
//   own distribution only roughly, and that uncertainty belongs in the
//   range); beyond FORECAST_PATH_RUNS runs the precision falls as one over
//   their root. The range is the stopping counts' FORECAST_RANGE_LOW to
//   FORECAST_RANGE_HIGH quantiles.
// The draws come from a generator seeded by the runs: the same runs give
// the same forecast. Nothing for fewer than three runs.
inline constexpr int FORECAST_DRAWS = 300;
inline constexpr std::int64_t FORECAST_DRAWN_MOST = 100, FORECAST_PATH_RUNS = 400;
inline constexpr double FORECAST_RANGE_LOW = 0.1, FORECAST_RANGE_HIGH = 0.9;
struct Forecast {
  std::vector<double> runs;  // the runs so far as shares of their median, sorted
  double bandwidth;          // the kernel's, in the same shares
  double mean, shrink;       // drawn values shrink toward the mean by this
  // The runs so far's widening (dependence_of): the runs to come are taken
  // to resemble their neighbours as these do, and every precision forecast
  // is widened by it, as calibrate's stopping rule widens its own.
  double widened = 1;
  // The precision `count` runs would typically give.
  double precision_with(std::int64_t count) const;
  // The runs that would bring the median within `target`, from its low to
  // its high estimate.
  struct Runs {
    std::int64_t low, high;
  };
  Runs runs_for(double target) const;
};
std::optional<Forecast> forecast(const std::vector<std::int32_t>& measured);

// The summary of the runs by the rules of `rules`: the median's interval
// from its order statistics (formats 3 to 5), or widened where the runs
// resemble their neighbours (from format 6).
Summary summarize(const std::vector<RunRecord>& runs, int rules = REPORT_VERSION);

// The runs' times, in milliseconds, in the order they ran.
std::vector<std::int32_t> run_times(const std::vector<RunRecord>& runs);

// The seven limits for a measured msecs, as the time-limit table prints
// them, each with the limits of the interval's ends.
std::vector<Limit> limits_for(std::int32_t msecs, const Interval& interval);
// Only the limits of msecs; low and high are the same.
std::vector<Limit> limits_for(std::int32_t msecs);
