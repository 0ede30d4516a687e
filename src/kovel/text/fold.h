// How names are compared: folded, so that names that look alike compare
// alike.
#pragma once

#include <string>
#include <string_view>

// The text as names are compared: ASCII letters and their Cyrillic and
// Greek look-alikes in lower-case Latin, invisible format characters
// dropped, every run of spaces (no-break ones too) one space, none at
// either end. Two names that fold alike look alike on screen.
std::string fold_text(std::string_view text);
