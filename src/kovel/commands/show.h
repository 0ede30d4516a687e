// kovel show: one calibration report, whole and in words, for the
// organiser who received it.
#pragma once

#include <cstddef>
#include <string>

#include "kovel/report/comparison.h"

// The report in words: the machine, the build, each run with its
// conditions, the summary, each warning with what it means and what to do,
// and the limits. Every outside text is escaped.
std::string render_report(const CompareRow& row);

// Shows the report in `file`, its lines wrapped to `width` columns.
int run_show(const std::string& file, std::size_t width);
