#include "kovel/text/fold.h"

#include "kovel/text/utf8.h"

namespace {

// The Latin letter a Cyrillic, Greek, Armenian, Cherokee or IPA one looks
// like, or the character itself.
char32_t latin_look_alike(char32_t cp) {
  struct Pair {
    char32_t from, to;
  };
  static constexpr Pair PAIRS[] = {
      // Greek and Cyrillic
      {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'},
      {0x039a, 'K'}, {0x039c, 'M'}, {0x039d, 'N'}, {0x039f, 'O'}, {0x03a1, 'P'}, {0x03a4, 'T'},
      {0x03a5, 'Y'}, {0x03a7, 'X'}, {0x03bf, 'o'}, {0x0405, 'S'}, {0x0406, 'I'}, {0x0408, 'J'},
      {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x041a, 'K'}, {0x041c, 'M'}, {0x041d, 'H'},
      {0x041e, 'O'}, {0x0420, 'P'}, {0x0421, 'C'}, {0x0422, 'T'}, {0x0425, 'X'}, {0x0430, 'a'},
      {0x0435, 'e'}, {0x043e, 'o'}, {0x0440, 'p'}, {0x0441, 'c'}, {0x0443, 'y'}, {0x0445, 'x'},
      {0x0455, 's'}, {0x0456, 'i'}, {0x0458, 'j'}, {0x04bb, 'h'}, {0x0501, 'd'},
      // IPA letters and small capitals
      {0x0251, 'a'}, {0x0261, 'g'}, {0x0262, 'g'}, {0x0269, 'i'}, {0x026a, 'i'}, {0x0274, 'n'},
      {0x0280, 'r'}, {0x028f, 'y'}, {0x0299, 'b'}, {0x029c, 'h'},
      // Armenian
      {0x054d, 'U'}, {0x0555, 'O'}, {0x0566, 'q'}, {0x0570, 'h'}, {0x0578, 'n'}, {0x057d, 'u'},
      {0x0581, 'g'}, {0x0585, 'o'},
      // Cherokee
      {0x13a0, 'D'}, {0x13a1, 'R'}, {0x13a2, 'T'}, {0x13a9, 'Y'}, {0x13aa, 'A'}, {0x13ab, 'J'},
      {0x13ac, 'E'}, {0x13b3, 'W'}, {0x13b7, 'M'}, {0x13bb, 'H'}, {0x13c0, 'G'}, {0x13c3, 'Z'},
      {0x13cf, 'b'}, {0x13d2, 'R'}, {0x13d9, 'V'}, {0x13da, 'S'}, {0x13de, 'L'}, {0x13df, 'C'},
      {0x13e2, 'P'}, {0x13e6, 'K'}, {0x13f4, 'B'},
  };
  for (const Pair& p : PAIRS)
    if (p.from == cp) return p.to;
  return cp;
}

// The base letters of the accented Latin letters U+00C0 to U+017F, '.'
// where a character has none (a ligature, a sign, a letter of its own).
constexpr char LATIN_BASES[] =
    "AAAAAA.CEEEEIIII" "DNOOOOO.OUUUUY.." "aaaaaa.ceeeeiiii" "dnooooo.ouuuuy.y"
    "AaAaAaCcCcCcCcDd" "DdEeEeEeEeEeGgGg" "GgGgHhHhIiIiIiIi" "Ii..JjKk.LlLlLlL"
    "lLlNnNnNn...OoOo" "Oo..RrRrRrSsSsSs" "SsTtTtTtUuUuUuUu" "UuUuWwYyYZzZzZz.";

// The marks that combine with the letter before them (accents written
// apart from their letter).
bool is_combining_mark(char32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036f) || (cp >= 0x1ab0 && cp <= 0x1aff) || (cp >= 0x1dc0 && cp <= 0x1dff) ||
         (cp >= 0x20d0 && cp <= 0x20ff) || (cp >= 0xfe20 && cp <= 0xfe2f);
}

// What a character compares as, where it is a form of plainer text: an
// accented Latin letter its base letter, a fullwidth or mathematical
// letter or digit the ASCII one, a ligature its letters, a dash or minus
// the hyphen-minus. Empty for any other character.
std::string plain_form(char32_t cp) {
  if (cp >= 0x00c0 && cp <= 0x017f && LATIN_BASES[cp - 0x00c0] != '.') return {LATIN_BASES[cp - 0x00c0]};
  if (cp >= 0xff01 && cp <= 0xff5e) return {static_cast<char>(cp - 0xfee0)};
  if (cp >= 0x1d400 && cp <= 0x1d6a3) {  // thirteen alphabets of 52 letters
    const auto at = static_cast<char>((cp - 0x1d400) % 52);
    return {static_cast<char>(at < 26 ? 'A' + at : 'a' + at - 26)};
  }
  if (cp >= 0x1d7ce && cp <= 0x1d7ff) return {static_cast<char>('0' + (cp - 0x1d7ce) % 10)};
  static constexpr const char* LIGATURES[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  if (cp >= 0xfb00 && cp <= 0xfb06) return LIGATURES[cp - 0xfb00];
  if ((cp >= 0x2010 && cp <= 0x2015) || cp == 0x2212 || cp == 0xfe58 || cp == 0xfe63) return "-";
  return {};
}

}  // namespace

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
    if (is_combining_mark(cp)) continue;
    if (space) out += ' ';
    space = false;
    const std::string plain = plain_form(cp);
    if (!plain.empty()) {
      for (const char c : plain) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 'a' - 'A') : c;
      continue;
    }
    cp = latin_look_alike(cp);
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    append_utf8(out, cp);
  }
  return out;
}
