// One report in words, as kovel show gives it: the machine, the build, each
// run with its conditions, the summary, each warning with what it means and
// what to do, and the limits. Every outside text is escaped.
#pragma once

#include <string>

#include "kovel/report/audit.h"
#include "kovel/report/model.h"

// The report read from `file`, with its audit.
std::string report_text(const std::string& file, const Report& report, const Audit& audit);
