#include "kovel/text/fold.h"

#include "kovel/text/utf8.h"

namespace {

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
    if (space) out += ' ';
    space = false;
    cp = latin_look_alike(cp);
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    append_utf8(out, cp);
  }
  return out;
}
