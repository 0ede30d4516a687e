// A comparison of calibration reports: one row per report, with its speed
// relative to a baseline, its verdict recomputed from its own data, a mark
// where it lies far from the reports of the same CPU and one where its
// stated warnings leave some out; and the reports that were left out, with
// the reason.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kovel/report/audit.h"
#include "kovel/report/decision.h"
#include "kovel/report/policy.h"
#include "kovel/report/doubt.h"
#include "kovel/report/model.h"
#include "kovel/report/verdict.h"
#include "kovel/text/input.h"

// A report and the file it was read from.
using ReportFile = std::pair<std::string, Report>;

// How a report's speed stands against the baseline's, as the interval of
// its relative speed tells it (see set_baseline).
enum class Versus {
  Baseline,      // it is the baseline
  AsFast,        // the interval lies within the margin of 1, both medians known within half of it
  Faster,        // beyond that, and above 1
  Slower,        // beyond that, and below 1
  NotToldApart,  // it holds 1, and reaches beyond the margin or a median is not known well: more runs would settle it
  TooFewRuns,    // it or the baseline has fewer than WORD_RUNS runs
};

// How far a relative speed may lie from 1 and still count as as fast, by
// default: the verdict's own limit on the precision of a median (2 %),
// beyond which it calls a calibration imprecise. The organiser may choose
// another (compare --margin).
inline constexpr double DEFAULT_MARGIN = PRECISION_LIMIT;

// The fewest runs, on either side, for a word: below six the median's own
// interval holds it less than 95 in 100 (two runs, one in two), and a
// ratio's error read from so few runs is a guess.
inline constexpr std::size_t WORD_RUNS = 6;

// The expected share of false words among the rows called faster or
// slower, which Benjamini and Hochberg's rule keeps across the whole table.
inline constexpr double FALSE_SHARE = 0.05;

struct CompareRow {
  std::string file;
  Report report;
  double relative;  // speed relative to the baseline: its median over this one
  // Its interval, at the table's confidence (see set_baseline); the speed
  // itself where there is no word.
  double relative_low, relative_high;
  bool baseline;
  Versus versus = Versus::TooFewRuns;
  // The chance of a ratio so far from 1 between two machines as fast as
  // each other, where the row has a word.
  std::optional<double> p_value = std::nullopt;
  // Every doubt about the report, kept in the order every output shows
  // them (doubt_rank): an older format, its warnings (those it states and
  // those its own runs, machine and build imply by its own version's rules,
  // each once, implied ones first, in the verdict's order; those it leaves
  // out marked unstated), its marks, what today's rules find beyond its
  // own version's, and the checks its format cannot answer. Empty for a
  // stable report.
  std::vector<Doubt> doubts;
  // The cause of each warning its own version's rules and today's find.
  std::map<std::string, Cause> causes = {};
  // What the policy decides for it (decide).
  Decided decided = {};
  // The median of the reports of its CPU model, where they are enough for
  // a group (mark_outliers).
  std::optional<std::int32_t> model_median = std::nullopt;
  // The group of reports whose runs are the same measurements as its own,
  // numbered from 1, where it is a copy or possibly one.
  std::optional<std::size_t> copy_group = std::nullopt;
  // The row decided in its place, where a newer calibration of its label
  // and machine, or the same report sent again, supersedes it.
  std::optional<std::size_t> superseded_by = std::nullopt;
};

// A report that could not be read or failed its checks.
struct Rejected {
  std::string file;
  std::string reason;  // safe to print
  std::optional<std::string> label = std::nullopt;  // where its text names one
  // The reason in words for the report's sender, on its receipt; the
  // reason itself where empty.
  std::string for_sender = {};
};

// Everything a comparison shows.
struct Comparison {
  std::vector<CompareRow> rows;
  std::vector<Rejected> rejected;
  bool baseline_doubtful = false;  // every report has a doubt, the baseline too
  // The outputs to publish (the page, the chart, Markdown) name each file
  // with its folders; else by its name alone, which tells nothing of the
  // organiser's own folders.
  bool full_paths = false;
  // The width of the terminal's table, in columns: COLUMNS, or the
  // terminal's, or 100 where the table goes to a file.
  std::size_t columns = 100;
  double margin = DEFAULT_MARGIN;  // what set the words: as set_baseline used it
  Policy policy = {};              // what decided the reports
  // How the baseline was chosen, in words: by its label, the one of the
  // middle median of the accepted reports ("the median of 5 accepted"), or
  // of the least doubtful where none was accepted.
  std::string baseline_rule = "the median of the accepted";
};

// How the words of a table were chosen: the rows judged (neither the
// baseline nor too few runs), how many Benjamini and Hochberg's rule told
// apart from the baseline, and the confidence of every row's interval that
// follows: 1 - FALSE_SHARE * max(told, 1) / judged.
struct Words {
  std::size_t judged = 0, told = 0;
  double confidence = 1 - FALSE_SHARE;
};
Words words_of(const std::vector<CompareRow>& rows);

// Adds a doubt to a row where it belongs among the others.
void add_doubt(CompareRow& row, Doubt doubt);

// Whether a row carries a mark.
bool has_mark(const CompareRow& row, Mark mark);

// The codes of a row's doubts of one kind (a warning, a newer one, a
// check not known), in their order; with `unstated`, only the warnings the
// report leaves out.
std::vector<std::string> doubt_codes(const CompareRow& row, Doubt::Kind kind, bool unstated = false);

// How far a report's median may lie from the median of the reports of the
// same CPU model before it is marked, and how many such reports make a
// group. Models are compared folded (fold_text), so that a model written
// with other case, spaces or invisible characters is still in its group.
// The number of logical CPUs is not part of the group: a search of one
// thread hardly depends on it, and an edit of it would take a report out.
inline constexpr double OUTLIER_LIMIT = 0.20;
inline constexpr std::size_t OUTLIER_GROUP = 3;

// Two reports under one label are of one machine, so that the later
// supersedes the earlier, where they name the same CPU model (folded), as
// many logical CPUs and memory within this share of each other (a machine
// counts its memory a little differently from boot to boot).
inline constexpr double SAME_MEMORY = 0.02;

// How far a report's start may lie after the comparison before it is
// marked as started in the future: clocks differ, though not by an hour.
inline constexpr std::int64_t CLOCK_ALLOWANCE_S = 3600;

// Rows for the reports, with speeds relative to reports[baseline], each
// report's verdict recomputed from its own data, the marks set and each
// report decided by `policy`. Marks of copies and re-runs:
// - reports whose runs are the same measurements (report/copies.h) are one
//   calibration: under labels that fold alike it was sent again, and the
//   first file is the one decided; under others each is marked a copy
//   (which was first cannot be told), or a possible copy;
// - of the calibrations under one label, the newest of each machine is the
//   one decided, the others superseded; a label on reports of more than
//   one machine is marked on each machine's decided report;
// - with `now` (seconds since the epoch), a report started more than
//   CLOCK_ALLOWANCE_S after it is marked as started in the future.
std::vector<CompareRow> compare_rows(const std::vector<ReportFile>& reports, std::size_t baseline,
                                     double margin = DEFAULT_MARGIN, const Policy& policy = {},
                                     std::optional<std::int64_t> now = std::nullopt);

// Decides each row by the policy: the heaviest decision its doubts ask for
// (a start before the policy's oldest asks for a new calibration), the
// reasons from the doubts that decided it, and, for a report accepted with
// or without doubts, the figure its limits are granted from: the shortest
// of its decision's figure and those the policy names for its doubts. Of
// the figures, the model's median is the median of the medians of the
// accepted reports of the same CPU model, where there are OUTLIER_GROUP or
// more; else the fast end stands for it. Whatever the figure, an outlier
// for its model is granted no more than its model's median gives, and a
// doubtful report no more than its own median gives; an accepted report
// granted more than its own median gives is said to be.
void decide(std::vector<CompareRow>& rows, const Policy& policy);

// The limits a row is granted, where it is granted any.
std::optional<std::vector<Limit>> granted_limits(const CompareRow& row);

// How many of the rows need action: their senders must calibrate again, or
// they were refused.
std::size_t needing_action(const std::vector<CompareRow>& rows);

// The row decided for rows[i]'s label: rows[i] itself unless a newer
// calibration under its label (or the first file of the same calibration)
// superseded it.
std::size_t decided_for_label(const std::vector<CompareRow>& rows, std::size_t i);

// How a relative speed's interval stands against 1 and the margin; as fast
// only where `margin_known`: both medians are known within the margin.
Versus versus_of(double low, double high, double margin, bool margin_known = true);

// Whether a row is as fast as the baseline: its relative speed's interval
// lies within the margin around 1.
inline bool as_fast_as_baseline(const CompareRow& row) { return row.versus == Versus::AsFast; }

// Makes rows[baseline] the baseline of every relative speed, and words
// each row. A row and the baseline of WORD_RUNS runs or more each give the
// log of their median with its error (log_median, widened where the runs
// resemble their neighbours); the log of the ratio is their difference, read
// against Student's t whose degrees of freedom the run counts on both sides
// give (ratio_test), and its p-value is the chance of a difference so large
// between equal machines. The table is judged whole: Benjamini and
// Hochberg's step-up rule over the rows' p-values tells R rows apart, and
// every row's interval is the ratio's at confidence 1 - FALSE_SHARE R / m
// (of m rows; R at least 1), so that a row's interval leaves out 1 exactly
// where the rule tells it apart. The word reads the interval against
// `margin`; as fast needs both medians known within half of it (each
// precision at most margin / 2), so that together they cannot be off by
// more than the margin. By seeded simulation (normal noise of 1 %):
// - tables of 300 machines as fast as the baseline, one baseline's error
//   shared by every row, carry a false faster or slower in at most 4.3 in
//   100 (400 tables for each of 256 pairs of run counts from 6 to 60, the
//   baseline's and the rows'; 1.6 in 100 on average); where every machine's
//   runs depend on the one before at 0.5, in 6.5 to 30 in 100 (12 runs: 20,
//   against 61 without the widened errors);
// - a machine 3 % slower than the baseline, both of 12 runs, is told slower
//   99.8 times in 100 alone against it, 98 among 299 of which half are as
//   slow, 62 alone among 299 as fast as the baseline (76 against a
//   baseline of 24 runs, 99.9 alone);
// - as fast is said of a machine beyond the margin at most 2 in 1,000 times;
//   of the rows called as fast, 99.4 in 100 are within it (true speeds
//   spread over 0.96 to 1.04, 12 runs).
void set_baseline(std::vector<CompareRow>& rows, std::size_t baseline, double margin = DEFAULT_MARGIN);

// The report the others are compared with: with a label, the one report
// whose label folds to it (superseded reports aside); without, the
// accepted report of the middle median (of an even count, the lower
// middle; equal medians ordered by label, start and runs), or, when none
// is accepted (`doubtful`), the same among the reports whose worst doubt
// weighs least (an older format, then a warning, its own or one today's
// rules add, then a mark). It depends on the reports, not on the order
// they were given in; a copy, a superseded calibration or a doubtful
// report added to the others never moves it.
struct Baseline {
  enum class Found { One, None, Several } found = Found::One;
  std::size_t index = 0;           // when One
  bool doubtful = false;           // chosen by default though it has doubts of its own
  std::size_t among = 0;           // chosen by default: how many reports it was the middle of
  std::vector<std::string> files;  // when Several: the files that share the label
};
Baseline find_baseline(const std::vector<CompareRow>& rows, const std::optional<std::string>& label);

// The rows of the reports under each folded label, in label order.
std::map<std::string, std::vector<std::size_t>> rows_by_label(const std::vector<CompareRow>& rows);

// Names that fold alike but are written differently: each group's
// spellings, as written, in the order they first appear.
std::vector<std::vector<std::string>> look_alike_models(const std::vector<CompareRow>& rows);
std::vector<std::vector<std::string>> look_alike_labels(const std::vector<CompareRow>& rows);
