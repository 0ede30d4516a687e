// UTF-8 and the Unicode tables kovel needs: reading a character, the
// characters that are unsafe to show or invisible, and the columns text
// takes on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Length of the well-formed UTF-8 sequence at the start of `s` (which must
// not be empty) and its code point, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, char32_t& cp);

// Appends the code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// The invisible characters: the format characters (Unicode's category Cf)
// and the other default-ignorable code points (variation selectors, the
// combining grapheme joiner, the Hangul fillers).
bool is_format_char(char32_t cp);

// Characters that are well-formed but still unsafe to show.
bool is_unsafe_char(char32_t cp);

// Characters that show as a space: the no-break and fixed-width spaces, and
// the braille blank.
bool is_space_like(char32_t cp);

// The length of the character at the start of `s` (a whole UTF-8 sequence,
// or one byte of anything else) and its width in columns.
std::size_t next_char(std::string_view s, std::size_t& width);

// Number of columns the text takes on a terminal: East Asian wide
// characters count two, combining marks none, every other character or
// byte that is not UTF-8 one.
std::size_t display_width(std::string_view text);

// Combining marks kept on one character; more are cut, so that a text of a
// letter and a hundred thousand accents stays a short text.
inline constexpr std::size_t MARKS_KEPT = 8;

// The text cut to at most `limit` columns at a character boundary, with
// "..." when it was cut.
std::string cut_width(std::string_view text, std::size_t limit);

// Whether the text is well-formed UTF-8.
bool is_well_formed(std::string_view text);
