// What a calibration's doubts come from and what to do about them: the
// warnings grouped by cause, one piece of advice for each cause, and the
// step that follows a calibration (send the report, or mend first).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kovel/report/model.h"

// What a cause means and the one action that mends it; `here` where the
// contestant can mend it on this machine now.
struct Advice {
  const char* seen;    // "Other programs were running"
  const char* action;  // "close them and calibrate again"
  bool here = false;  // mendable_here: the same rule decides a report's fate
};
Advice advice_for(Cause cause);

// One line for each cause the warnings have, in the order of their first
// warning: "Other programs were running (cpu-contention, busy-machine):
// close them and calibrate again." Warnings of no known cause (stated by a
// report alone) are left out.
std::vector<std::string> advice_lines(const std::vector<Warning>& warnings);

// The last word of a calibration: the report file it wrote (`output`, as
// shown) and whether to send it as it is or to mend something first.
std::string next_step_text(const std::vector<Warning>& warnings, const std::optional<std::string>& output);
