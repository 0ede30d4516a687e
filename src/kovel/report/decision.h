// What an organiser does with each compared report: a decision, the
// reasons for it worded for the contestant, and the limits granted, by a
// policy. The policy maps each doubt to a decision, says which figure the
// granted limits come from, and how old a calibration may be.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovel/report/doubt.h"
#include "kovel/report/model.h"

// In the order of how much a report needs: a report's decision is the
// heaviest that its doubts ask for. A superseded report is not decided:
// a newer calibration under its label, or the same report sent again, is.
enum class Decision {
  Accepted,            // no doubt
  AcceptedWithDoubts,  // doubts the contestant cannot mend, or that the organiser weighs
  CalibrateAgain,      // a doubt the contestant can mend, or a calibration too old
  Refused,             // edited, copied, or written by hand
  Superseded,          // another report of the same label is decided instead
};
const char* decision_words(Decision decision);
// The decision these words name, as every output writes them.
std::optional<Decision> decision_named(std::string_view words);
// Whether the report's sender must act: calibrate again, or answer for a
// refused report.
inline bool needs_action(Decision d) { return d == Decision::CalibrateAgain || d == Decision::Refused; }

// Which figure of a report the granted limits come from.
enum class Granted {
  Median,       // the median of its runs
  FastEnd,      // the fast end of the median's interval
  ModelMedian,  // the median of the accepted reports of its CPU model, where they are enough; else the fast end
  Fastest,      // the fastest of the three: the shortest limits any of them gives
};
const char* granted_words(Granted granted);
std::optional<Granted> granted_named(std::string_view words);

// Whether a doubt of this cause is one its sender can mend on the machine
// (close programs, let it cool, use a release build, run more), so that a
// new calibration is worth asking for.
bool mendable_here(Cause cause);

// An organiser's policy. The decision of a doubt is looked up by its key
// (doubt_key) in `decisions`; a key not there takes the default: a mark of
// a forged or copied report refuses it; a warning the contestant can mend
// asks for a new calibration; every other doubt accepts with doubts.
struct Policy {
  std::string name = "default";  // what the outputs call it: "default", or the policy's file
  std::map<std::string, Decision> decisions = {};
  Granted accepted = Granted::Median;    // for a report without doubt
  Granted doubtful = Granted::Fastest;  // for one accepted with doubts
  std::optional<std::string> oldest = std::nullopt;  // the earliest start accepted, UTC, ISO 8601
  std::optional<std::string> baseline = std::nullopt;  // the baseline's label
};

// The key a policy names a doubt by: a warning's code, a mark's field
// ("edited", "copy"), "older-format" or "checks-not-known".
std::string doubt_key(const Doubt& doubt);
// Every key a policy may name, in the order doubts are shown.
std::vector<std::string> doubt_keys();

// What a policy decides for one doubt, whose warning has `cause`.
Decision decision_of(const Doubt& doubt, Cause cause, const Policy& policy);

// A report's decision, why, and what it is granted.
struct Decided {
  Decision decision = Decision::Accepted;
  std::vector<std::string> reasons = {};  // for the contestant, in the order of the doubts
  std::optional<Granted> granted = std::nullopt;  // where limits are granted: the figure they come from
  std::int32_t granted_ms = 0;                    // that figure, in ms of the search
};
