/*
 * Makes arbitrary bytes fit to show in messages, tables and XML, and reads and formats numbers.
 * printable does the groundwork: excerpt, markdowncell and xmltext pass their input through it
 * first, so control bytes are already visible escapes when markup characters are replaced.
 * parsewhole in turn quotes refused input through excerpt.
 */
#include "kovel/text.h"

#include <cstdio>

namespace {

// Taking the byte as unsigned keeps the escape at four characters: a newline becomes \x0a.
void hexbyte(std::string& out, unsigned char byte) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", byte);
  out += buf;
}

// Length of the well-formed UTF-8 sequence at the start of `s` and its code
// point, or 0 when it is not one.
std::size_t utf8sequence(std::string_view s, char32_t& cp) {
  // The first byte is read before any length check, so `s` must not be empty.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  char32_t min;
  // Lead bytes 0xc0 and 0xc1 could only start overlong forms, and those above 0xf4 only code
  // points past 0x10ffff.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2, cp = b0 & 0x1f, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3, cp = b0 & 0x0f, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; i++) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
    cp = (cp << 6) | (b & 0x3f);
  }
  // The minimum refuses overlong forms: e0 80 af decodes to 0x2f, below 0x800. Surrogates are no
  // characters in UTF-8 either.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

// Characters that are well-formed but still unsafe to show: C1 controls,
// line and paragraph separators, and the bidirectional marks that can make
// text read differently from what it holds.
bool unsafechar(char32_t cp) {
  return cp < 0xa0 || cp == 0x2028 || cp == 0x2029 || cp == 0x200e || cp == 0x200f ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xfeff;
}

}  // namespace

std::string printable(std::string_view text, Shown mode) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Doubling the backslash keeps a literal \x0a in the text distinct from an escaped newline.
    if (b == '\\') {
      out += "\\\\";
      i++;
    } else if (b >= 0x20 && b < 0x7f) {
      out += static_cast<char>(b);
      i++;
    } else {
      char32_t cp = 0;
      const std::size_t len = mode == Shown::Utf8 && b >= 0x80 ? utf8sequence(text.substr(i), cp) : 0;
      if (len > 0 && !unsafechar(cp)) {
        out.append(text.substr(i, len));
        i += len;
      } else {
        // Only one byte is consumed, so decoding resumes at the very next one. A refused character
        // is escaped byte by byte: U+2028 becomes \xe2\x80\xa8.
        hexbyte(out, b);
        i++;
      }
    }
  }
  return out;
}

// The limit counts input bytes before escaping, so the result can be longer than it.
std::string excerpt(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return printable(text);
  return printable(text.substr(0, limit)) + "...";
}

// Newlines arrive here already escaped, so a cell cannot break its table row.
std::string markdowncell(std::string_view text) {
  std::string out;
  for (const char ch : printable(text, Shown::Utf8)) {
    switch (ch) {
      case '|': out += "\\|"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += ch;
    }
  }
  return out;
}

std::string xmltext(std::string_view text) {
  std::string out;
  for (const char ch : printable(text, Shown::Utf8)) {
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += ch;
    }
  }
  return out;
}

// Counts code points by skipping UTF-8 continuation bytes: a two-byte é counts as one.
std::size_t displaywidth(std::string_view text) {
  std::size_t n = 0;
  for (const char ch : text) n += (static_cast<unsigned char>(ch) & 0xc0) != 0x80;
  return n;
}

// Returns nothing on success and the error message on failure, in which case `value` is left
// untouched.
std::optional<std::string> parsewhole(std::string_view text, std::int64_t lo, std::int64_t hi,
                                      std::int64_t& value) {
  bool digits = !text.empty();
  for (const char ch : text) digits = digits && ch >= '0' && ch <= '9';
  if (!digits || (text.size() > 1 && text[0] == '0'))
    return '"' + excerpt(text) +
           "\" is not a whole number (decimal digits only: no sign, no leading zero, no spaces)";
  std::int64_t v = 0;
  // Eighteen digits always fit in 64 bits, so the sum below cannot overflow. Longer input is
  // reported as out of range without being computed.
  bool big = text.size() > 18;
  for (std::size_t i = 0; !big && i < text.size(); i++) v = v * 10 + (text[i] - '0');
  if (big || v < lo || v > hi)
    return excerpt(text) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) +
           ")";
  value = v;
  return std::nullopt;
}

// `format` must take exactly one double. Results beyond 63 characters are cut.
std::string fixed(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// The result is a view into `text` and lives no longer than its characters. A newline is not
// trimmed.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\v\f";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}
