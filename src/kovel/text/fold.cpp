#include "kovel/text/fold.h"

#include <algorithm>
#include <iterator>

#include "kovel/text/fold_tables.h"
#include "kovel/text/utf8.h"

namespace {

template <std::size_t N>
bool in_ranges(const char32_t (&ranges)[N][2], char32_t cp) {
  const auto after = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                      [](char32_t c, const char32_t(&r)[2]) { return c < r[0]; });
  return after != std::begin(ranges) && cp <= (*std::prev(after))[1];
}

bool is_mark(char32_t cp) { return in_ranges(fold_tables::MARKS, cp); }

// What breaks a name into words: the spaces, the line and paragraph
// separators and the line-breaking controls, the braille blank.
bool is_space(char32_t cp) { return in_ranges(fold_tables::SPACES, cp); }

// Whether the accents on a letter fold away: on Latin and Greek letters
// (and what decomposes to one); a Cyrillic й or ё keeps its mark, which
// makes another letter.
bool accents_fold(char32_t cp) { return in_ranges(fold_tables::ACCENTS_FOLD, cp); }

// Appends what one character (not a mark, a space or an invisible one)
// folds to.
void append_folded(std::string& out, char32_t cp) {
  // A Hangul syllable is its letters, by the standard's arithmetic.
  constexpr char32_t S_BASE = 0xac00, L_BASE = 0x1100, V_BASE = 0x1161, T_BASE = 0x11a7;
  constexpr char32_t V_COUNT = 21, T_COUNT = 28, S_COUNT = 19 * V_COUNT * T_COUNT;
  if (cp >= S_BASE && cp < S_BASE + S_COUNT) {
    const char32_t s = cp - S_BASE;
    append_folded(out, L_BASE + s / (V_COUNT * T_COUNT));
    append_folded(out, V_BASE + s % (V_COUNT * T_COUNT) / T_COUNT);
    if (s % T_COUNT != 0) append_folded(out, T_BASE + s % T_COUNT);
    return;
  }
  const auto& entries = fold_tables::ENTRIES;
  const auto entry = std::lower_bound(std::begin(entries), std::end(entries), cp,
                                      [](const fold_tables::Entry& e, char32_t c) { return e.cp < c; });
  if (entry == std::end(entries) || entry->cp != cp) {
    append_utf8(out, cp);
    return;
  }
  for (std::uint32_t i = 0; i < entry->length; i++) append_utf8(out, fold_tables::FOLDED[entry->offset + i]);
}

}  // namespace

const char* fold_unicode_version() { return fold_tables::UNICODE_VERSION; }

std::string fold_text(std::string_view text) {
  std::string out;
  bool space = false;        // a space is due before the next character
  bool drop_marks = false;   // the letter before takes no accents
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (cp >= 0x80) {
      len = utf8_sequence(text.substr(i), cp);
      if (len == 0) {  // not UTF-8: the byte as it is
        if (space) out += ' ';
        out += text[i];
        space = drop_marks = false;
        i++;
        continue;
      }
    }
    i += len;
    if (is_format_char(cp)) continue;
    if (is_space(cp)) {
      space = !out.empty();
      drop_marks = false;
      continue;
    }
    if (is_mark(cp) && drop_marks) continue;
    if (space) out += ' ';
    space = false;
    if (is_mark(cp)) {
      append_utf8(out, cp);
      continue;
    }
    append_folded(out, cp);
    drop_marks = accents_fold(cp);
  }
  return out;
}
