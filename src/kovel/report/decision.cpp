#include "kovel/report/decision.h"

#include <iterator>

#include "kovel/report/verdict.h"

const char* decision_words(Decision decision) {
  switch (decision) {
    case Decision::Accepted: return "accepted";
    case Decision::AcceptedWithDoubts: return "accepted with doubts";
    case Decision::CalibrateAgain: return "calibrate again";
    case Decision::Refused: return "refused";
    case Decision::Superseded: return "superseded";
  }
  return "";
}

const char* granted_words(Granted granted) {
  switch (granted) {
    case Granted::Median: return "median";
    case Granted::FastEnd: return "fast-end";
    case Granted::ModelMedian: return "model-median";
    case Granted::Fastest: return "fastest";
  }
  return "";
}

std::optional<Decision> decision_named(std::string_view words) {
  for (const Decision d : {Decision::Accepted, Decision::AcceptedWithDoubts, Decision::CalibrateAgain,
                           Decision::Refused, Decision::Superseded})
    if (words == decision_words(d)) return d;
  return std::nullopt;
}

std::optional<Granted> granted_named(std::string_view words) {
  for (const Granted g : {Granted::Median, Granted::FastEnd, Granted::ModelMedian, Granted::Fastest})
    if (words == granted_words(g)) return g;
  return std::nullopt;
}

bool mendable_here(Cause cause) {
  switch (cause) {
    case Cause::OtherPrograms:
    case Cause::Drift:
    case Cause::PowerSaving:
    case Cause::Heat:
    case Cause::HugePages:
    case Cause::Build:
    case Cause::Emulation:
    case Cause::TooFewRuns:
    case Cause::Spread:
    case Cause::ClockChange:
    case Cause::LastingState: return true;
    case Cause::Host:
    case Cause::HostMemory:
    case Cause::MachineNoise:
    case Cause::CachedTable:
    case Cause::Unknown: return false;
  }
  return false;
}

std::string doubt_key(const Doubt& doubt) {
  switch (doubt.kind) {
    case Doubt::Kind::OlderFormat: return "older-format";
    case Doubt::Kind::Warning:
    case Doubt::Kind::Newer: return doubt.code;
    case Doubt::Kind::Mark:
      for (const MarkName& m : MARKS)
        if (m.mark == doubt.mark) return m.field;
      return "";
    case Doubt::Kind::NotKnown: return "checks-not-known";
  }
  return "";
}

std::vector<std::string> doubt_keys() {
  std::vector<std::string> keys = {"older-format"};
  for (const VerdictCheck& check : verdict_checks()) keys.push_back(check.code);
  for (const MarkName& m : MARKS)
    if (m.mark != Mark::Superseded) keys.push_back(m.field);
  keys.push_back("checks-not-known");
  return keys;
}

Decision decision_of(const Doubt& doubt, Cause cause, const Policy& policy) {
  if (doubt.kind == Doubt::Kind::Mark && doubt.mark == Mark::Superseded) return Decision::Superseded;
  if (const auto chosen = policy.decisions.find(doubt_key(doubt)); chosen != policy.decisions.end())
    return chosen->second;
  switch (doubt.kind) {
    case Doubt::Kind::OlderFormat:
    case Doubt::Kind::NotKnown: return Decision::AcceptedWithDoubts;
    case Doubt::Kind::Warning:
    case Doubt::Kind::Newer: return mendable_here(cause) ? Decision::CalibrateAgain : Decision::AcceptedWithDoubts;
    case Doubt::Kind::Mark:
      switch (doubt.mark) {
        case Mark::Edited:
        case Mark::Copy:
        case Mark::LabelRefused: return Decision::Refused;
        case Mark::Superseded: return Decision::Superseded;
        case Mark::Outlier:
        case Mark::NoCpuModel: return Decision::AcceptedWithDoubts;
      }
  }
  return Decision::AcceptedWithDoubts;
}
