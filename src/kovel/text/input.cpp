/*
 * Checks typed text and returns either a value or a Problem whose message quotes the input through
 * excerpt or printable. The number readers test the spelling first and the range second, so
 * conversion only sees plain digits and at most one point. parse_bytes strips a unit letter and
 * leaves the rest to parse_whole. On failure the value is 0, so callers must look at the problem
 * before using it.
 */
#include "kovel/text/input.h"

#include <cstdlib>

#include "kovel/text/escape.h"
#include "kovel/text/utf8.h"

WholeNumber parse_whole(std::string_view text, std::int64_t lo, std::int64_t hi) {
  bool digits = !text.empty();
  for (const char ch : text) digits = digits && ch >= '0' && ch <= '9';
  // A single "0" passes, while "007" is refused.
  if (!digits || (text.size() > 1 && text[0] == '0'))
    return {0, Problem{'"' + excerpt(text) +
                       "\" is not a whole number (decimal digits only: no sign, no leading zero, "
                       "no spaces)"}};
  std::int64_t v = 0;
  // Eighteen digits stay below 10^18, which fits in 64 signed bits, so the loop cannot overflow.
  // Longer input is reported as out of range without being computed.
  bool big = text.size() > 18;
  for (std::size_t i = 0; !big && i < text.size(); i++) v = v * 10 + (text[i] - '0');
  if (big || v < lo || v > hi)
    return {0, Problem{excerpt(text) + " is out of range (" + std::to_string(lo) + " to " +
                       std::to_string(hi) + ")"}};
  return {v, std::nullopt};
}

Percentage parse_percentage(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "1" : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.size() <= 9 && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(whole) || !digits(fraction) || (whole.size() > 1 && whole[0] == '0'))
    return {0, Problem{'"' + excerpt(text) + "\" is not a percentage (such as 1 or 0.5)"}};
  // strtod needs a terminated string, which a view does not promise, hence the copy.
  const double v = std::strtod(std::string(text).c_str(), nullptr);
  if (!(v > 0 && v <= 100)) return {0, Problem{excerpt(text) + " is out of range (above 0, up to 100)"}};
  return {v, std::nullopt};
}

Seconds parse_seconds(std::string_view text, double lo, double hi) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "0" : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.size() <= 9 && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Unlike parse_percentage, this accepts leading zeros, so "007.5" reads as 7.5.
  if (!digits(whole) || !digits(fraction))
    return {0, Problem{'"' + excerpt(text) + "\" is not a number of seconds (such as 427 or 0.5)"}};
  const double v = std::strtod(std::string(text).c_str(), nullptr);
  if (!(v > lo && v <= hi))
    return {0, Problem{excerpt(text) + " is out of range (above " + std::to_string(static_cast<long long>(lo)) +
                       ", up to " + std::to_string(static_cast<long long>(hi)) + ")"}};
  return {v, std::nullopt};
}

WholeNumber parse_bytes(std::string_view text) {
  std::int64_t unit = 1;
  std::string_view digits = text;
  if (!text.empty()) {
    const char last = text.back();
    if (last == 'K' || last == 'M' || last == 'G') {
      unit = last == 'K' ? 1 << 10 : last == 'M' ? 1 << 20 : 1 << 30;
      digits.remove_suffix(1);
    }
  }
  // The cap is 2^50 bytes, expressed in the chosen unit: with G it is 2^20, or 1048576. Checking
  // the count before multiplying keeps the product from overflowing.
  const std::int64_t most = (std::int64_t(1) << 50) / unit;
  WholeNumber n = parse_whole(digits, 1, most);
  if (n.problem) {
    // Only text that is not all digits gets the wording about bytes. A leading zero or a count out
    // of range keeps parse_whole's message, whose bounds are in the chosen unit.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
      n.problem = Problem{'"' + excerpt(text) + "\" is not a number of bytes (such as 4G, 512M or 1048576)"};
    return n;
  }
  n.value *= unit;
  return n;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\v\f";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  // The result is a view into the caller's text and lives no longer than it. The second search
  // must succeed, since the first found a character to keep.
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::optional<Problem> label_problem(std::string_view text, std::size_t limit) {
  if (text.empty()) return Problem{"is empty"};
  if (text.size() > limit)
    return Problem{"is " + std::to_string(text.size()) + " bytes long; at most " +
                   std::to_string(limit) + " are allowed"};
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7f)
        return Problem{"holds a control character (" + printable(text.substr(i, 1)) +
                       ") at byte " + std::to_string(i + 1)};
      i++;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = utf8_sequence(text.substr(i), cp);
    if (len == 0) return Problem{"is not UTF-8 text (byte " + std::to_string(i + 1) + ")"};
    // ASCII was handled above, so this catches U+0080 to U+009F, the control characters that UTF-8
    // writes in two bytes.
    if (cp < 0xa0)
      return Problem{"holds a control character (" + printable(text.substr(i, len)) +
                     ") at byte " + std::to_string(i + 1)};
    i += len;
  }
  return std::nullopt;
}
