#include "kovel/text/utf8.h"

#include <iterator>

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
// The invisible characters: the format characters (Unicode's category Cf:
// soft hyphens, zero-width spaces and joiners, word joiners, the marks that
// reorder text, the byte order mark, the tag characters) and the rest of
// the default-ignorable code points, which fonts draw as nothing: the
// combining grapheme joiner, the Hangul fillers, the Khmer inherent vowels,
// the Mongolian and other variation selectors. They change what text
// compares as without changing what it looks like.
bool is_format_char(char32_t cp) {
  return cp == 0x00ad || cp == 0x034f || (cp >= 0x0600 && cp <= 0x0605) || cp == 0x061c || cp == 0x06dd ||
         cp == 0x070f || cp == 0x08e2 || cp == 0x115f || cp == 0x1160 || cp == 0x17b4 || cp == 0x17b5 ||
         (cp >= 0x180b && cp <= 0x180f) || (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x202a && cp <= 0x202e) ||
         (cp >= 0x2060 && cp <= 0x206f) || cp == 0x3164 || (cp >= 0xfe00 && cp <= 0xfe0f) || cp == 0xfeff ||
         cp == 0xffa0 || (cp >= 0xfff0 && cp <= 0xfffb) || cp == 0x110bd || cp == 0x110cd ||
         (cp >= 0x13430 && cp <= 0x1343f) || (cp >= 0x1bca0 && cp <= 0x1bca3) ||
         (cp >= 0x1d173 && cp <= 0x1d17a) || (cp >= 0xe0000 && cp <= 0xe0fff);
}

bool is_unsafe_char(char32_t cp) {
  return cp < 0xa0 || is_format_char(cp) || cp == 0x2028 || cp == 0x2029 || cp == 0x2800 ||
         (cp >= 0xfdd0 && cp <= 0xfdef) || (cp & 0xfffe) == 0xfffe ||
         (cp >= 0xe0000 && cp <= 0xe007f);
}

// Characters that show as a space: the no-break and fixed-width spaces,
// and the braille blank.
bool is_space_like(char32_t cp) {
  return cp == ' ' || cp == '\t' || cp == 0x00a0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x202f || cp == 0x205f || cp == 0x2800 || cp == 0x3000;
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

namespace {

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

}  // namespace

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
