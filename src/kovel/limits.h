// kovel limits: the time-limit table for a measured msecs value.
#pragma once

#include <cstdint>

int runlimits(std::int32_t msecs, bool asjson);
