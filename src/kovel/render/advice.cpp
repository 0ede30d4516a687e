/*
 * Turns the causes behind a calibration's warnings into text for the contestant. A fixed table
 * holds the words for each cause, and advice_for joins them with the answer of mendable_here. Both
 * advice_lines and next_step_text go through advice_for, so the lines and the closing step rest on
 * the same words and the same rule. Nothing is kept between calls; the results depend on the
 * arguments alone.
 */
#include "kovel/render/advice.h"

#include <algorithm>

#include "kovel/report/decision.h"
#include "kovel/text/join.h"

namespace {

// What a cause means and the one action that mends it.
Advice advice_words(Cause cause) {
  // There is no default case, so a compiler that checks enum switches can point out a cause added
  // without words. At run time such a cause gets the empty strings at the end, which, unlike null,
  // can still be made into a std::string.
  switch (cause) {
    case Cause::OtherPrograms:
      return {"Other programs were running",
              "close them and calibrate again; where they are not yours to close (other people's programs on a "
              "shared server), calibrate when it is quiet, or send this report as it is and tell the organisers "
              "the machine is shared"};
    case Cause::Host:
      return {"The host gave this machine's CPUs to other virtual machines",
              "calibrate again when the host is quiet, or on a machine of your own; on a cloud machine you cannot "
              "choose, send this report as it is and tell the organisers so"};
    case Cause::Drift:
      return {"The machine changed speed during the runs",
              "let it settle (cool, plugged in, a fixed power plan) and calibrate again"};
    case Cause::PowerSaving:
      return {"The CPU's clock is held down to save power",
              "set the power settings the warning names for performance and calibrate again"};
    case Cause::Heat: return {"The CPU throttled itself for heat", "let it cool, give it air and calibrate again"};
    case Cause::HugePages:
      return {"Transparent huge pages are forced on", "set them to madvise and calibrate again"};
    case Cause::Build: return {"This kovel is not a Release build", "run a packaged kovel and calibrate again"};
    case Cause::Emulation:
      return {"This kovel ran emulated", "run the kovel built for this machine's CPU and calibrate again"};
    case Cause::TooFewRuns: return {"Too few runs", "calibrate again with --runs auto"};
    case Cause::Spread: return {"The runs differed by more than 5 %", "close other programs and calibrate again"};
    case Cause::HostMemory:
      return {"The run times followed the memory's speed, as where another machine on the same host shares it",
              "calibrate at a quieter time, or on a machine of your own"};
    case Cause::ClockChange:
      return {"The run times followed the clock's speed",
              "let the machine settle (plugged in, a fixed power plan, cool) and calibrate again"};
    case Cause::MachineNoise:
      return {"This machine's speed varies by itself, as on many virtual machines and laptops",
              "more runs (--max-runs) narrow the interval; nothing else here mends it"};
    case Cause::LastingState:
      return {"The machine's speed held for several runs at a time", "calibrate again at another time"};
    case Cause::CachedTable:
      return {"This machine's caches hold most of the table", "nothing here mends it; the organisers weigh it",
              false};
    case Cause::Unknown: break;
  }
  return {"", ""};
}

}  // namespace

Advice advice_for(Cause cause) {
  Advice a = advice_words(cause);
  // Replaces whatever the table put in `here`, so mendable_here alone decides it for callers.
  a.here = mendable_here(cause);
  return a;
}

std::vector<std::string> advice_lines(const std::vector<Warning>& warnings) {
  std::vector<Cause> causes;
  // The linear search keeps the order of first appearance, which a sorted set would lose: causes
  // Heat, Drift, Heat give Heat, Drift.
  for (const Warning& w : warnings)
    if (w.cause != Cause::Unknown && std::find(causes.begin(), causes.end(), w.cause) == causes.end())
      causes.push_back(w.cause);
  std::vector<std::string> out;
  for (const Cause cause : causes) {
    std::vector<std::string> codes;
    // A second pass over the whole list gathers codes that are not adjacent: in that example the
    // Heat line names the first and third warnings. Each cause came from a warning, so there is at
    // least one code.
    for (const Warning& w : warnings)
      if (w.cause == cause) codes.push_back(w.code);
    const Advice a = advice_for(cause);
    // The full stop is added here, so the table's actions must end without one.
    out.push_back(std::string(a.seen) + " (" + join(codes) + "): " + a.action + ".");
  }
  return out;
}

std::string next_step_text(const std::vector<Warning>& warnings, const std::optional<std::string>& output) {
  // One mendable cause is enough, and an empty list gives false. Unknown is ruled out first
  // because advice_lines prints nothing for it that "above" could refer to.
  const bool mendable = std::any_of(warnings.begin(), warnings.end(), [](const Warning& w) {
    return w.cause != Cause::Unknown && advice_for(w.cause).here;
  });
  // Must come before `*output` is read below.
  if (!output)
    return std::string("No report was kept: ") + (mendable ? "mend what is named above, then " : "") +
           "calibrate again with --output FILE to have one to send to the organisers.";
  const std::string file = "The report is in " + *output + ". ";
  if (warnings.empty()) return file + "Send it, unchanged, to the organisers.";
  if (mendable)
    return file + "Mend what can be mended here (above), calibrate again, and send the new report, "
                  "unchanged, to the organisers; or, where you cannot mend it (a machine shared with other "
                  "people, a cloud machine), send this one as it is and tell them why: they will see every doubt.";
  // Reached with warnings but none mendable, including a list whose causes are all Unknown.
  return file + "Send it, unchanged, to the organisers: its doubts cannot be mended here, and they will see them.";
}
