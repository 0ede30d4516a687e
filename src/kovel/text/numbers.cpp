/*
 * Writes numbers, shares and UTC times as text, and reads such a time back. The fractional figures
 * go through format_number, and the commas or trimmed zeros are then worked out on the resulting
 * string, after rounding. The two time functions use the chrono calendar and involve no local time
 * zone.
 */
#include "kovel/text/numbers.h"

#include <cmath>

#include <chrono>
#include <cstdio>

std::string format_number(const char* format, double value) {
  char buf[64];
  const int length = std::snprintf(buf, sizeof buf, format, value);
  // snprintf returns the length the whole text needs, even when it cut it, so 63 characters is the
  // longest that fits beside the terminator.
  if (length < static_cast<int>(sizeof buf)) return buf;
  // A figure too long for the buffer (1e61 to the hundredth): written whole.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, value);
  text.pop_back();
  return text;
}

std::string iso_time(std::int64_t seconds_since_epoch) {
  using namespace std::chrono;
  const sys_seconds t{seconds{seconds_since_epoch}};
  // floor rounds towards the past, so the time of day stays non-negative before 1970: -1 gives
  // 1969-12-31T23:59:59Z.
  const sys_days day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{t - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buf;
}

std::optional<std::int64_t> iso_seconds(std::string_view text) {
  using namespace std::chrono;
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char z = 0;
  // Forty bytes bound the copy, yet leave an overlong text longer than the 20 required below.
  const std::string t(text.substr(0, 40));
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (t.size() != 20 || std::sscanf(t.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
      z != 'Z' || h > 23 || mi > 59 || s > 60)
    return std::nullopt;
  const year_month_day date{year{y}, month{mo}, day{d}};
  if (!date.ok()) return std::nullopt;
  return static_cast<std::int64_t>(sys_days{date}.time_since_epoch() / seconds{1}) + h * 3600 + mi * 60 + s;
}

std::string grouped(std::int64_t value) {
  // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude has no
  // signed counterpart.
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); i++) {
    // A comma goes where a multiple of three digits remains: in 26512 that is at i = 2, giving
    // 26,512.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string fill_in(const char* pattern, const std::string& value) {
  std::string out = pattern;
  if (const std::size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

std::string grouped_hundredths(double value) {
  std::string text = format_number("%.2f", value);
  const std::size_t digits_from = text[0] == '-' ? 1 : 0;
  // Works leftwards from the point: 41940355.63 has it at 8, so commas go in at 5 and then 2.
  // Counting from after the sign keeps -123.45 from becoming -,123.45.
  for (std::size_t at = text.find('.'); at > digits_from + 3; at -= 3) text.insert(at - 3, 1, ',');
  return text;
}

std::string percent_text(double share) {
  const double pct = share * 100;
  int decimals = 0;
  // For 0.0012 the negated logarithm is about 2.92, rounded up to 3; one more makes four decimals
  // and so two significant digits.
  if (pct > 0 && pct < 0.1) decimals = int(std::ceil(-std::log10(pct))) + 1;
  else if (pct < 10) decimals = 1;
  std::string text = format_number(("%." + std::to_string(decimals) + "f").c_str(), pct);
  // Zeros are trimmed only after a point, so "5.0" becomes "5" but "100" stays whole.
  if (text.find('.') != std::string::npos) {
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
  }
  return text + " %";
}
