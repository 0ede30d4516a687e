// The audit of a report: the warnings it states against those its own
// runs, machine and build imply. A report that leaves out an implied
// warning was changed after calibrate wrote it.
#pragma once

#include <string>
#include <vector>

#include "kovel/report/model.h"

// The mark of a report whose stated warnings leave out some that its data
// imply.
inline constexpr char EDITED_MARK[] = "edited";

struct Audit {
  std::vector<Warning> implied;       // the verdict on the report's own data, in kovel's words
  std::vector<std::string> codes;     // each code once: the implied ones, then those only stated
  std::vector<std::string> unstated;  // implied but left out of the report
};

Audit audit(const Report& report);
