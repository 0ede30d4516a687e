// What an organiser does with each compared report: a decision, the
// reasons for it worded for the contestant, and the limits granted from a
// figure of the report. Each decision and each figure is described once,
// by its row in DECISIONS and FIGURES: every output, the policy, the
// baseline, the receipts and the docs read them there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovel/report/doubt.h"
#include "kovel/report/model.h"

enum class Decision {
  Accepted,            // no doubt
  AcceptedWithDoubts,  // doubts the contestant cannot mend, or that the organiser weighs
  CalibrateAgain,      // a doubt the contestant can mend, or a calibration too old
  Refused,             // edited, copied, or written by hand
  Superseded,          // another report of the same label is decided instead
  LeftOut,             // not compared: it could not be read, or failed its checks
};

// Which of the policy's figures a decision's limits come from.
enum class Grants { Nothing, AcceptedFigure, DoubtfulFigure };

struct DecisionRow {
  Decision decision;
  const char* words;  // as every output writes it, and a policy names it
  // A report's decision is the heaviest of those its doubts ask for.
  int weight;
  bool needs_action;     // its sender must act: compare's status 3, the counts of every output
  Grants grants;         // the figure it grants limits from, if any
  bool can_be_baseline;  // the default baseline is chosen among these
  bool policy_may_name;  // a policy may decide a doubt so
  bool gets_receipt;     // compare --receipts writes one for it
  int rank;              // where the tables' sorting puts it: what needs action first
  const char* meaning;   // when it is given, for the page and the docs
  // What its sender does next, on the receipt; one granted the doubtful
  // figure is told which figure that is, and what it gives.
  const char* next;
};

inline constexpr DecisionRow DECISIONS[] = {
    {Decision::Accepted, "accepted", 0, false, Grants::AcceptedFigure, true, true, true, 3, "no doubt",
     "Run your solver within these limits at each stage."},
    {Decision::AcceptedWithDoubts, "accepted with doubts", 1, false, Grants::DoubtfulFigure, false, true, true, 2,
     "doubts its sender cannot mend here",
     "Run your solver within these limits at each stage."},
    {Decision::CalibrateAgain, "calibrate again", 2, true, Grants::Nothing, false, true, true, 1,
     "a doubt its sender can mend, such as other programs running or too few runs",
     "Calibrate with kovel calibrate --runs auto --output FILE and send the new report, unchanged. No limits are "
     "granted until then."},
    {Decision::Refused, "refused", 3, true, Grants::Nothing, false, true, true, 0,
     "a doubt the policy refuses outright, such as a report edited or written by hand",
     "This report cannot be used as it is: do as the lines above say, send the new report unchanged, and ask "
     "the organisers if you think this is wrong."},
    {Decision::Superseded, "superseded", 4, false, Grants::Nothing, false, false, false, 4,
     "a newer calibration under the same label, or the same report sent again, is decided instead",
     "A newer calibration of yours is the one decided."},
    {Decision::LeftOut, "left out", 5, true, Grants::Nothing, false, false, true, 5,
     "it could not be read or failed its checks, and is listed apart",
     "Calibrate with kovel calibrate --runs auto --output FILE and send the report kovel writes, unchanged."},
};

// The row of a decision: each decision is its row's place, which the
// exhaustive switch and the assertion below hold to the enum.
constexpr std::size_t decision_index(Decision d) {
  switch (d) {
    case Decision::Accepted: return 0;
    case Decision::AcceptedWithDoubts: return 1;
    case Decision::CalibrateAgain: return 2;
    case Decision::Refused: return 3;
    case Decision::Superseded: return 4;
    case Decision::LeftOut: return 5;
  }
  return 0;
}
constexpr bool decisions_in_place() {
  for (std::size_t i = 0; i < std::size(DECISIONS); i++)
    if (decision_index(DECISIONS[i].decision) != i) return false;
  return std::size(DECISIONS) == decision_index(Decision::LeftOut) + 1;
}
static_assert(decisions_in_place(), "DECISIONS holds one row per Decision, in its order");

inline const DecisionRow& decision_row(Decision d) { return DECISIONS[decision_index(d)]; }
inline const char* decision_words(Decision d) { return decision_row(d).words; }
inline bool needs_action(Decision d) { return decision_row(d).needs_action; }
// The heavier of two decisions.
inline Decision heavier(Decision a, Decision b) { return decision_row(b).weight > decision_row(a).weight ? b : a; }
// The decision these words name, as every output writes them.
std::optional<Decision> decision_named(std::string_view words);

// Which figure of a report the granted limits come from.
enum class Granted {
  Median,       // the median of its runs
  FastEnd,      // the fast end of the median's interval
  ModelMedian,  // the median of the accepted reports of its CPU model, where they are enough; else the fast end
  Fastest,      // the fastest of the three: the shortest limits any of them gives
};

struct FigureRow {
  Granted granted;
  const char* words;           // as a policy names it and the JSON writes it: "fast-end"
  const char* meaning;  // what it is, of "its" report
  // Whether it may give a report more than its own median: the median of
  // the reports of its model may be slower than its own.
  bool can_exceed_median;
};

inline constexpr FigureRow FIGURES[] = {
    {Granted::Median, "median", "the report's median", false},
    {Granted::FastEnd, "fast-end", "the fast end of its median's interval", false},
    {Granted::ModelMedian, "model-median",
     "the median of the accepted reports of its CPU model (of 3 or more; else the fast end of its median's interval)",
     true},
    {Granted::Fastest, "fastest", "the fastest of its median, its interval's fast end and its CPU model's median",
     false},
};

constexpr std::size_t figure_index(Granted g) {
  switch (g) {
    case Granted::Median: return 0;
    case Granted::FastEnd: return 1;
    case Granted::ModelMedian: return 2;
    case Granted::Fastest: return 3;
  }
  return 0;
}
constexpr bool figures_in_place() {
  for (std::size_t i = 0; i < std::size(FIGURES); i++)
    if (figure_index(FIGURES[i].granted) != i) return false;
  return std::size(FIGURES) == figure_index(Granted::Fastest) + 1;
}
static_assert(figures_in_place(), "FIGURES holds one row per Granted, in its order");

inline const FigureRow& figure_row(Granted g) { return FIGURES[figure_index(g)]; }
inline const char* granted_words(Granted g) { return figure_row(g).words; }
std::optional<Granted> granted_named(std::string_view words);

// Whether a doubt of this cause is one its sender can mend on the machine
// (close programs, let it cool, use a release build, run more), so that a
// new calibration is worth asking for.
bool mendable_here(Cause cause);

// The key a policy names a doubt by: a warning's code, a mark's field
// ("edited", "copy"), "older-format" or "checks-not-known".
std::string doubt_key(const Doubt& doubt);
// Every key a policy may name, in the order doubts are shown.
std::vector<std::string> doubt_keys();

// What held a granted figure back: nothing, the median of the report's
// CPU model (an outlier is never granted more), or its own median (a
// doubtful report never is).
enum class Held { No, ToModelMedian, ToOwnMedian };

// A report's decision, why, and what it is granted.
struct Decided {
  Decision decision = Decision::Accepted;
  std::vector<std::string> reasons = {};  // for the contestant, in the order of the doubts
  std::vector<std::size_t> deciding = {};  // the doubts that decided it, by their place in the row's
  bool stale = false;                      // started before the policy's oldest
  std::optional<Granted> granted = std::nullopt;  // where limits are granted: the figure they come from
  std::int32_t granted_ms = 0;                    // that figure, held as `held` says, in ms of the search
  Held held = Held::No;
  bool above_median = false;  // granted more than its own median gives (an accepted report's model median)
};
