// Numbers and times written as kovel writes them.
#pragma once

#include <cstdint>
#include <string>

// One number formatted with a printf conversion such as "%.2f".
std::string format_number(const char* format, double value);

// A whole number with its thousands marked by commas, e.g. 26,512.
std::string grouped(std::int64_t value);

// A time in UTC as ISO 8601, e.g. 2026-12-15T09:32:30Z.
std::string iso_time(std::int64_t seconds_since_epoch);
