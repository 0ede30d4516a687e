// kovel limits: the time-limit table for a measured msecs value.
#pragma once

#include <cstdint>

int run_limits(std::int32_t msecs, bool as_json);
