#include "kovel/text/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

namespace {

void hex_byte(std::string& out, unsigned char byte) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", byte);
  out += buf;
}

// Length of the well-formed UTF-8 sequence at the start of `s` and its code
// point, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  char32_t min;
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
    cp = (cp << 6) | (b & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

// Characters that are well-formed but still unsafe to show: C1 controls,
// line and paragraph separators, the marks that can make text read
// differently from what it holds (bidirectional controls and the invisible
// tag characters), the byte order mark, and the noncharacters that XML
// forbids or that no text should hold.
// The invisible format characters (Unicode's category Cf): soft hyphens,
// zero-width spaces and joiners, word joiners, the marks that reorder text,
// the byte order mark, the tag characters. They change what text compares
// as without changing what it looks like.
bool is_format_char(char32_t cp) {
  return cp == 0x00ad || (cp >= 0x0600 && cp <= 0x0605) || cp == 0x061c || cp == 0x06dd ||
         cp == 0x070f || cp == 0x08e2 || cp == 0x180e || (cp >= 0x200b && cp <= 0x200f) ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x2064) ||
         (cp >= 0x2066 && cp <= 0x206f) || cp == 0xfeff || (cp >= 0xfff9 && cp <= 0xfffb) ||
         cp == 0x110bd || cp == 0x110cd || (cp >= 0x13430 && cp <= 0x1343f) ||
         (cp >= 0x1bca0 && cp <= 0x1bca3) || (cp >= 0x1d173 && cp <= 0x1d17a) ||
         cp == 0xe0001 || (cp >= 0xe0020 && cp <= 0xe007f);
}

bool is_unsafe_char(char32_t cp) {
  return cp < 0xa0 || is_format_char(cp) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0xfdd0 && cp <= 0xfdef) || (cp & 0xfffe) == 0xfffe ||
         (cp >= 0xe0000 && cp <= 0xe007f);
}

// Characters that show as a space: the no-break and fixed-width spaces.
bool is_space_like(char32_t cp) {
  return cp == ' ' || cp == '\t' || cp == 0x00a0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x202f || cp == 0x205f || cp == 0x3000;
}

// The Latin letter a Cyrillic or Greek one looks like, or the character
// itself.
char32_t latin_look_alike(char32_t cp) {
  struct Pair {
    char32_t from, to;
  };
  static constexpr Pair PAIRS[] = {
      {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'},
      {0x039a, 'K'}, {0x039c, 'M'}, {0x039d, 'N'}, {0x039f, 'O'}, {0x03a1, 'P'}, {0x03a4, 'T'},
      {0x03a5, 'Y'}, {0x03a7, 'X'}, {0x03bf, 'o'}, {0x0405, 'S'}, {0x0406, 'I'}, {0x0408, 'J'},
      {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x041a, 'K'}, {0x041c, 'M'}, {0x041d, 'H'},
      {0x041e, 'O'}, {0x0420, 'P'}, {0x0421, 'C'}, {0x0422, 'T'}, {0x0425, 'X'}, {0x0430, 'a'},
      {0x0435, 'e'}, {0x043e, 'o'}, {0x0440, 'p'}, {0x0441, 'c'}, {0x0443, 'y'}, {0x0445, 'x'},
      {0x0455, 's'}, {0x0456, 'i'}, {0x0458, 'j'}, {0x04bb, 'h'}, {0x0501, 'd'},
  };
  for (const Pair& p : PAIRS)
    if (p.from == cp) return p.to;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

struct Range {
  char32_t first, last;
};

bool in_ranges(char32_t cp, const Range* ranges, std::size_t count) {
  for (std::size_t i = 0; i < count; i++)
    if (cp >= ranges[i].first && cp <= ranges[i].last) return true;
  return false;
}

// Characters a terminal draws over no column: combining marks, zero-width
// spaces and joiners, variation selectors.
constexpr Range ZERO_WIDTH[] = {
    {0x0300, 0x036f}, {0x0483, 0x0489}, {0x0591, 0x05bd}, {0x05bf, 0x05bf}, {0x05c1, 0x05c2},
    {0x05c4, 0x05c5}, {0x05c7, 0x05c7}, {0x0610, 0x061a}, {0x064b, 0x065f}, {0x0670, 0x0670},
    {0x06d6, 0x06dc}, {0x06df, 0x06e4}, {0x06e7, 0x06e8}, {0x06ea, 0x06ed}, {0x0900, 0x0902},
    {0x093a, 0x093a}, {0x093c, 0x093c}, {0x0941, 0x0948}, {0x094d, 0x094d}, {0x0951, 0x0957},
    {0x0e31, 0x0e31}, {0x0e34, 0x0e3a}, {0x0e47, 0x0e4e}, {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff},
    {0x200b, 0x200d}, {0x20d0, 0x20ff}, {0x302a, 0x302d}, {0x3099, 0x309a}, {0xfe00, 0xfe0f},
    {0xfe20, 0xfe2f}, {0x1f3fb, 0x1f3ff}, {0xe0100, 0xe01ef},
};

// Characters a terminal draws over two columns: East Asian wide and
// full-width forms, and the emoji blocks.
constexpr Range DOUBLE_WIDTH[] = {
    {0x1100, 0x115f},   {0x231a, 0x231b},   {0x2329, 0x232a},   {0x23e9, 0x23ec},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x26a1, 0x26a1},   {0x26aa, 0x26ab},
    {0x26bd, 0x26be},   {0x26c4, 0x26c5},   {0x26d4, 0x26d4},   {0x26ea, 0x26ea},
    {0x26f2, 0x26f5},   {0x26fa, 0x26fd},   {0x2705, 0x2705},   {0x270a, 0x270b},
    {0x2728, 0x2728},   {0x274c, 0x274c},   {0x2753, 0x2755},   {0x2795, 0x2797},
    {0x2b1b, 0x2b1c},   {0x2b50, 0x2b55},   {0x2e80, 0x303e},   {0x3041, 0x33ff},
    {0x3400, 0x4dbf},   {0x4e00, 0x9fff},   {0xa000, 0xa4cf},   {0xa960, 0xa97f},
    {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe10, 0xfe19},   {0xfe30, 0xfe6f},
    {0xff00, 0xff60},   {0xffe0, 0xffe6},   {0x16fe0, 0x16fe4}, {0x17000, 0x18cff},
    {0x1b000, 0x1b2ff}, {0x1f004, 0x1f004}, {0x1f0cf, 0x1f0cf}, {0x1f18e, 0x1f18e},
    {0x1f191, 0x1f19a}, {0x1f200, 0x1f251}, {0x1f300, 0x1f64f}, {0x1f680, 0x1f6ff},
    {0x1f7e0, 0x1f7eb}, {0x1f90c, 0x1f9ff}, {0x1fa70, 0x1faff}, {0x20000, 0x2fffd},
    {0x30000, 0x3fffd},
};

// Columns one character takes on a terminal.
std::size_t char_width(char32_t cp) {
  if (in_ranges(cp, ZERO_WIDTH, std::size(ZERO_WIDTH))) return 0;
  if (in_ranges(cp, DOUBLE_WIDTH, std::size(DOUBLE_WIDTH))) return 2;
  return 1;
}

// The length of the character at the start of `s` (a whole UTF-8 sequence,
// or one byte of anything else) and its width.
std::size_t next_char(std::string_view s, std::size_t& width) {
  char32_t cp = 0;
  const std::size_t len = static_cast<unsigned char>(s[0]) >= 0x80 ? utf8_sequence(s, cp) : 0;
  if (len == 0) {
    width = 1;
    return 1;
  }
  width = char_width(cp);
  return len;
}

}  // namespace

std::string printable(std::string_view text, Shown mode) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\\') {
      out += "\\\\";
      i++;
    } else if (b >= 0x20 && b < 0x7f) {
      out += static_cast<char>(b);
      i++;
    } else {
      char32_t cp = 0;
      const std::size_t len = mode == Shown::Utf8 && b >= 0x80 ? utf8_sequence(text.substr(i), cp) : 0;
      if (len > 0 && !is_unsafe_char(cp)) {
        out.append(text.substr(i, len));
        i += len;
      } else {
        hex_byte(out, b);
        i++;
      }
    }
  }
  return out;
}

std::string excerpt(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return printable(text);
  return printable(text.substr(0, limit)) + "...";
}

std::string markdown_cell(std::string_view text) {
  std::string out;
  const std::string shown = printable(text, Shown::Utf8);
  for (std::size_t i = 0; i < shown.size(); i++) {
    const char ch = shown[i];
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      // The cell separator, the brackets of links and images, and what
      // starts an address that Markdown would turn into a link by itself.
      case '|':
      case '[':
      case ']':
      case ':':
      case '@':
        out += '\\';
        out += ch;
        break;
      case '.': {
        std::string before = out.size() >= 3 ? out.substr(out.size() - 3) : std::string();
        for (char& c : before) c = static_cast<char>(c | 0x20);
        if (before == "www") out += '\\';
        out += ch;
        break;
      }
      default: out += ch;
    }
  }
  return out;
}

std::string xml_text(std::string_view text) { return xml_escape(printable(text, Shown::Utf8)); }

std::string xml_escape(std::string_view shown) {
  std::string out;
  for (const char ch : shown) {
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

std::size_t display_width(std::string_view text) {
  std::size_t n = 0, width = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += next_char(text.substr(i), width);
    n += width;
  }
  return n;
}

std::string cut_width(std::string_view text, std::size_t limit) {
  // Whether the text fits whole: within the columns, and no character
  // carries more marks than a cut one keeps.
  std::size_t used = 0, marks = 0, width = 0;
  bool fits = true;
  for (std::size_t i = 0; i < text.size() && fits;) {
    i += next_char(text.substr(i), width);
    marks = width == 0 ? marks + 1 : 0;
    used += width;
    fits = used <= limit && marks <= MARKS_KEPT;
  }
  if (fits) return std::string(text);

  const std::size_t room = limit > 3 ? limit - 3 : 0;
  std::size_t i = 0;
  used = 0;
  marks = 0;
  while (i < text.size()) {
    const std::size_t len = next_char(text.substr(i), width);
    if (width == 0 ? marks == MARKS_KEPT : used + width > room) break;
    marks = width == 0 ? marks + 1 : 0;
    used += width;
    i += len;
  }
  // Marks that combine with the last character kept stay with it, as many
  // as a character keeps.
  while (i < text.size() && marks < MARKS_KEPT) {
    const std::size_t len = next_char(text.substr(i), width);
    if (width != 0) break;
    marks++;
    i += len;
  }
  return std::string(text.substr(0, i)) + "...";
}

std::string fold_text(std::string_view text) {
  std::string out;
  bool space = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (cp >= 0x80) {
      len = utf8_sequence(text.substr(i), cp);
      if (len == 0) {  // not UTF-8: the byte as it is
        out += text[i];
        space = false;
        i++;
        continue;
      }
    }
    i += len;
    if (is_format_char(cp)) continue;
    if (is_space_like(cp)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    cp = latin_look_alike(cp);
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    append_utf8(out, cp);
  }
  return out;
}

WholeNumber parse_whole(std::string_view text, std::int64_t lo, std::int64_t hi) {
  bool digits = !text.empty();
  for (const char ch : text) digits = digits && ch >= '0' && ch <= '9';
  if (!digits || (text.size() > 1 && text[0] == '0'))
    return {0, Problem{'"' + excerpt(text) +
                       "\" is not a whole number (decimal digits only: no sign, no leading zero, "
                       "no spaces)"}};
  std::int64_t v = 0;
  bool big = text.size() > 18;
  for (std::size_t i = 0; !big && i < text.size(); i++) v = v * 10 + (text[i] - '0');
  if (big || v < lo || v > hi)
    return {0, Problem{excerpt(text) + " is out of range (" + std::to_string(lo) + " to " +
                       std::to_string(hi) + ")"}};
  return {v, std::nullopt};
}

std::string format_number(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\v\f";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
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
    if (cp < 0xa0)
      return Problem{"holds a control character (" + printable(text.substr(i, len)) +
                     ") at byte " + std::to_string(i + 1)};
    i += len;
  }
  return std::nullopt;
}

bool is_well_formed(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len =
        static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence(text.substr(i), cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string iso_time(std::int64_t seconds_since_epoch) {
  using namespace std::chrono;
  const sys_seconds t{seconds{seconds_since_epoch}};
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

namespace {

// The column a wrapped line continues at: where a description begins after
// a gap of two spaces following the line's first word, or else the line's
// indentation; never so far right that little room is left.
std::size_t hanging_indent(std::string_view line, std::size_t width) {
  const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
  const std::size_t gap = line.find("  ", indent);
  if (gap != std::string_view::npos) {
    const std::size_t text = line.find_first_not_of(' ', gap);
    if (text != std::string_view::npos && display_width(line.substr(0, text)) <= width / 2)
      return display_width(line.substr(0, text));
  }
  return indent <= width / 2 ? indent : 0;
}

void wrap_line(std::string_view line, std::size_t width, std::string& out) {
  if (display_width(line) <= width) {
    out += line;
    return;
  }
  const std::size_t hang = hanging_indent(line, width);
  // The line's head (indentation, and a name before its description) stays
  // as it is; its words after that are laid out again.
  std::size_t pos = 0;
  std::size_t column = 0;
  while (pos < line.size() && column < hang) {
    out += line[pos];
    if ((static_cast<unsigned char>(line[pos]) & 0xC0) != 0x80) column++;
    pos++;
  }
  bool first_word = true;
  while (pos < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view word = line.substr(start, end - start);
    // Words keep the spaces between them, except where a line breaks.
    const std::size_t spaces = start - pos;
    const std::size_t w = display_width(word);
    if (!first_word && column + spaces + w > width) {
      out += '\n';
      out.append(hang, ' ');
      column = hang;
    } else {
      out.append(spaces, ' ');
      column += spaces;
    }
    out += word;
    column += w;
    first_word = false;
    pos = end;
  }
}

}  // namespace

std::string wrap_lines(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    wrap_line(text.substr(pos, end - pos), width, out);
    if (nl == std::string_view::npos) break;
    out += '\n';
    pos = nl + 1;
  }
  return out;
}

namespace {

// The number of single-character insertions, deletions, substitutions and
// swaps of neighbours that turn one word into the other.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); i++)
    for (std::size_t j = 1; j <= b.size(); j++) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> closest_word(std::string_view word,
                                        const std::vector<std::string>& candidates) {
  // A word that begins exactly one candidate is taken as its start.
  std::vector<std::string> starting;
  for (const std::string& c : candidates)
    if (word.size() >= 2 && c.starts_with(word)) starting.push_back(c);
  if (starting.size() == 1) return starting.front();
  // Otherwise the nearest, where a slip of a key or two explains the
  // difference, and no other candidate is as near.
  const std::size_t allowed = word.size() <= 4 ? 1 : 2;
  std::optional<std::string> best;
  std::size_t best_distance = allowed + 1;
  bool tie = false;
  for (const std::string& c : candidates) {
    const std::size_t distance = edit_distance(word, c);
    if (distance < best_distance) {
      best = c;
      best_distance = distance;
      tie = false;
    } else if (distance == best_distance) {
      tie = true;
    }
  }
  if (!best || tie) return std::nullopt;
  return best;
}
