// The figures drawn from a calibration's runs: the median, the summary and
// the seven limits.
#pragma once

#include <cstdint>
#include <vector>

#include "kovel/report/model.h"

// The median of the measured values; of an even number, the mean of the
// middle two rounded down, so that the table is built from a whole
// millisecond. Needs at least one value.
std::int32_t median_of(std::vector<std::int32_t> values);

Summary summarize(const std::vector<RunRecord>& runs);

// The seven limits for a measured msecs, as the time-limit table prints
// them.
std::vector<Limit> limits_for(std::int32_t msecs);
