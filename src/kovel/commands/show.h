// kovel show: one calibration report, whole and in words, for the
// organiser who received it.
#pragma once

#include <cstddef>
#include <string>

// Shows the report in `file`, its lines wrapped to `width` columns; a report
// that leaves out a warning its data imply is shown, and named on standard
// error.
int run_show(const std::string& file, std::size_t width);
