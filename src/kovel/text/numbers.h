// Numbers and times written as kovel writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One number formatted with a printf conversion such as "%.2f".
std::string format_number(const char* format, double value);

// A pattern with its one %s replaced by `value`: "seen on %s".
std::string fill_in(const char* pattern, const std::string& value);

// A whole number with its thousands marked by commas, e.g. 26,512.
std::string grouped(std::int64_t value);

// A number with two decimals and its thousands marked, e.g. 41,940,355.63:
// seconds as kovel's own texts write them.
std::string grouped_hundredths(double value);

// A share as a percentage, with the digits its size needs: "12 %" from 10 %
// on, "2.3 %" below, and two significant digits below 0.1 %, "0.0012 %".
std::string percent_text(double share);

// A time in UTC as ISO 8601, e.g. 2026-12-15T09:32:30Z.
std::string iso_time(std::int64_t seconds_since_epoch);

// The seconds since the epoch of a UTC time as iso_time writes it; nothing
// for any other text or an impossible date.
std::optional<std::int64_t> iso_seconds(std::string_view text);
