// Reports whose runs are the same measurements, up to what an editor would
// change: the order of the runs, a few milliseconds here and there, every
// time scaled by a small share, a probe's last digit, the label, the start
// or the format. Honest calibrations of twin machines never measure alike,
// so such reports are one calibration, sent again or copied.
//
// The rule, for two reports A and B:
// - their times agree where both have the same number of runs n and, each
//   list sorted, every pair lies within COPY_SLACK_MS of each other, as
//   they are (n readings alike) or after B is scaled by one factor within
//   COPY_SCALE of 1, the ratio of the medians (n - 1 readings alike, from
//   3 runs: fewer always agree after a scaling);
// - their probes agree where at least half the probe readings of the one
//   with fewer (and at least 2) are among the other's, whatever their runs,
//   each as its JSON writes it and only where that is written with
//   COPY_DIGITS significant digits or more (a measured one, not a figure
//   typed by hand).
// They are copies where their probes agree, where two runs or more are
// alike in every one of these readings, or where their times agree so
// closely that honest runs would not: each reading alike is as likely as
// two draws of the runs' spread (the smaller report's, from its median
// absolute deviation) falling within the slack, 2 COPY_SLACK_MS + 1 over
// sqrt(4 pi) times the spread, and the product of those chances over the
// readings alike must be below e^-COPY_EVIDENCE, one in a billion (9 runs
// 1 % apart, 5 readings; 0.1 % apart, 9; runs all alike, never). A copy is
// possible, not decided, where their times agree in fewer readings than
// that (an old format's few runs, without probes)
// and every other reading of their runs is alike too (the switches, the
// steal, the other programs' share of the CPUs, each field's as a list).
// By seeded simulation (300 honest reports of one CPU model at 1 %
// spread, formats 1 to 5, 1 to 12 runs each: Copies.HonestTwinsStayApart),
// no two honest reports are decided copies, and a possible copy comes in
// at most two competitions in a hundred.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kovel/report/model.h"

inline constexpr std::int32_t COPY_SLACK_MS = 3;
inline constexpr double COPY_SCALE = 0.01;
// Times that agree decide a copy where honest runs of their spread would
// agree so less than once in 10^9 pairs: ln(10^9).
inline constexpr double COPY_EVIDENCE = 20.72;
inline constexpr int COPY_DIGITS = 5;

enum class Sameness { Apart, Possible, Copy };

// How far two reports' runs are the same measurements, by the rule above.
Sameness sameness(const Report& a, const Report& b);

// The groups of reports that are the same measurements: those linked by
// decided copies (`decided`), then those linked by possible copies alone,
// each group in the order of its first report and its reports in the order
// given. A report is in one decided group at most and one possible group
// at most (a possible copy of a decided copy is in both). Reports whose
// times and probes are alike are found at once, so that thousands of
// copies of one report cost little more than one.
struct CopyGroup {
  std::vector<std::size_t> reports;
  bool decided = true;
};
std::vector<CopyGroup> copy_groups(const std::vector<const Report*>& reports);
