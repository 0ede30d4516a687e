// How names are compared: folded, so that names that look alike compare
// alike.
#pragma once

#include <string>
#include <string_view>

// The text as names are compared: ASCII letters and their Cyrillic,
// Greek, Armenian, Cherokee and IPA look-alikes in lower-case Latin;
// accented Latin letters as their base letter, and accents written apart
// dropped; fullwidth and mathematical letters and digits as ASCII,
// ligatures as their letters, dashes as '-'; invisible characters
// dropped; every run of spaces (no-break ones and the braille blank too)
// one space, none at either end. Two names that fold alike look alike on
// screen.
std::string fold_text(std::string_view text);
