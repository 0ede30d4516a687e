/*
 * Turns the words a policy uses into enum values by scanning the DECISIONS and FIGURES tables, and
 * turns doubts into the keys a policy names them by. The match is exact, so "Accepted" finds
 * nothing while "accepted" does. The keys given for single doubts and the full list of keys must
 * stay in step.
 */
#include "kovel/report/decision.h"

#include <iterator>

#include "kovel/report/verdict.h"

std::optional<Decision> decision_named(std::string_view words) {
  for (const DecisionRow& row : DECISIONS)
    if (words == row.words) return row.decision;
  return std::nullopt;
}

std::optional<Granted> granted_named(std::string_view words) {
  for (const FigureRow& row : FIGURES)
    if (words == row.words) return row.granted;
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
  // A newer warning shares its key with a stated one of the same code, while checks not known
  // share one key whatever their code.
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
  // A superseded mark still has a key from doubt_key, but is not listed here.
  for (const MarkName& m : MARKS)
    if (m.mark != Mark::Superseded) keys.push_back(m.field);
  keys.push_back("checks-not-known");
  return keys;
}
