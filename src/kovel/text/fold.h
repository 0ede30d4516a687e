// How names are compared: folded, so that names that look alike compare
// alike.
#pragma once

#include <string>
#include <string_view>

// The text as names are compared, each character folded as the Unicode
// data says (fold_tables.h, made by scripts/fold-tables.py): case folded
// fully, compatibility forms decomposed (fullwidth, mathematical, circled
// and superscript letters and digits, ligatures, Roman numerals, the
// Kelvin sign), the accents of Latin and Greek letters dropped, composed or
// written apart (other scripts keep their marks: й and и stay apart), any
// dash as '-', decimal digits of any script as ASCII ones, and letters that
// look like ASCII ones (Unicode's confusables: Cyrillic, Greek, Armenian,
// Cherokee, small capitals...) as those; invisible characters dropped;
// every run of spaces and line breaks one space, none at either end. Two
// names that fold alike look alike on screen. Bytes that are not UTF-8
// stay as they are.
std::string fold_text(std::string_view text);

// The version of the Unicode data the folding follows.
const char* fold_unicode_version();
