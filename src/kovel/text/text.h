// Text that leaves kovel: input shown safely in messages, text escaped for
// the outputs it lands in, whole numbers read strictly and numbers and
// times written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How much of the text may pass through unescaped.
enum class Shown {
  Ascii,  // printable ASCII only
  Utf8,   // printable ASCII and well-formed UTF-8 letters and signs
};

// The text with every byte that could act on a terminal or break a line
// written as \xNN, and the backslash itself as \\. In Utf8 mode well-formed
// multi-byte characters pass, except the C1 controls, the line and
// paragraph separators, the invisible format characters (among them the
// marks that reorder text, zero-width spaces, soft hyphens and the tag
// characters) and the noncharacters (U+FFFE, U+FFFF and their kin).
std::string printable(std::string_view text, Shown mode = Shown::Ascii);

// At most `limit` bytes of the text, printable, with "..." appended when it
// was cut.
std::string excerpt(std::string_view text, std::size_t limit = 64);

// Text for a Markdown table cell: printable UTF-8 in which nothing can form
// a column, a link, an image, an address Markdown links by itself, or HTML.
std::string markdown_cell(std::string_view text);

// Text for XML character data or an attribute value.
std::string xml_text(std::string_view text);

// Text that is printable already, with what XML reserves written as
// entities.
std::string xml_escape(std::string_view shown);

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

// The candidate a mistyped `word` most likely meant: the one it begins, or
// the one a slip of a key or two away from it; nothing when none is close
// or two are equally close.
std::optional<std::string> closest_word(std::string_view word,
                                        const std::vector<std::string>& candidates);

// Wraps each line of `text` longer than `width` columns at its spaces. A
// continued line lines up under the line's own text: under a description
// that a gap of two spaces sets apart ("  --runs N   Number of runs"), or
// under the line's indentation. A word longer than the width stays whole.
std::string wrap_lines(std::string_view text, std::size_t width);

// The text as names are compared: ASCII letters and their Cyrillic and
// Greek look-alikes in lower-case Latin, invisible format characters
// dropped, every run of spaces (no-break ones too) one space, none at
// either end. Two names that fold alike look alike on screen.
std::string fold_text(std::string_view text);

// What is wrong with an input, in words that are safe to print. A check
// returns std::optional<Problem>: nothing when all is well.
struct Problem {
  std::string message;
  bool operator==(const Problem&) const = default;
};

// A whole number read from text, or the problem that kept it from being
// read.
struct WholeNumber {
  std::int64_t value = 0;
  std::optional<Problem> problem;
};

// Reads a whole number: decimal digits only, no sign, no leading zero, no
// white space, within [lo, hi].
WholeNumber parse_whole(std::string_view text, std::int64_t lo, std::int64_t hi);

// One number formatted with a printf conversion such as "%.2f".
std::string format_number(const char* format, double value);

// A time in UTC as ISO 8601, e.g. 2026-12-15T09:32:30Z.
std::string iso_time(std::int64_t seconds_since_epoch);

// The text without leading and trailing spaces, tabs, carriage returns,
// vertical tabs and form feeds.
std::string_view trimmed(std::string_view text);

// Why the text cannot name a machine: empty, longer than `limit` bytes, not
// UTF-8, or holding a control character. Nothing when it can.
std::optional<Problem> label_problem(std::string_view text, std::size_t limit);

// Whether the text is well-formed UTF-8.
bool is_well_formed(std::string_view text);
