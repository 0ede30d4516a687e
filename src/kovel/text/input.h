// Reading what a user typed: whole numbers, trimmed lines and labels, with
// the problem in words where one is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// A percentage read from text: decimal digits with at most one point and
// a digit on each side of it ("1", "0.5"), above 0 and at most 100.
struct Percentage {
  double value = 0;
  std::optional<Problem> problem;
};
Percentage parse_percentage(std::string_view text);

// Seconds read from text: digits with at most one decimal point ("427",
// "0.5"), more than `lo` and at most `hi`.
struct Seconds {
  double value = 0;
  std::optional<Problem> problem;
};
Seconds parse_seconds(std::string_view text, double lo, double hi);

// A number of bytes: a whole number, or one followed by K, M or G for
// KiB, MiB or GiB ("512M").
WholeNumber parse_bytes(std::string_view text);

// The text without leading and trailing spaces, tabs, carriage returns,
// vertical tabs and form feeds.
std::string_view trimmed(std::string_view text);

// Why the text cannot name a machine: empty, longer than `limit` bytes, not
// UTF-8, or holding a control character. Nothing when it can.
std::optional<Problem> label_problem(std::string_view text, std::size_t limit);
