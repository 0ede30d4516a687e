// The audit of a report: the warnings it states against those its own
// runs, machine and build imply. A report that leaves out an implied
// warning was changed after calibrate wrote it.
#pragma once

#include <string>
#include <vector>

#include "kovel/report/model.h"

struct Audit {
  std::vector<Warning> implied;       // the verdict on the report's own data, in kovel's words
  std::vector<std::string> codes;     // each code once: the implied ones, then those only stated
  std::vector<std::string> unstated;  // implied but left out of the report
};

Audit audit(const Report& report);
