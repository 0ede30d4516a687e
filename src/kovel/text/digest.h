// The digest a file kovel writes (a chart, a page) carries of its own
// text, so that kovel can tell later whether the file is still as it wrote
// it: a last line "<!-- kovel digest: 0123456789abcdef -->" over every byte
// before it. It tells an edit, not a forgery: anyone can compute it.
#pragma once

#include <string>
#include <string_view>

// FNV-1a of the bytes, 64 bits, as 16 lower-case hex digits.
std::string fnv1a_hex(std::string_view bytes);

// The text with its digest line added at the end.
std::string with_digest(std::string text);

// What the digest line of a text says of it.
enum class Stamp {
  None,       // no digest line at its end
  Matches,    // the text before the line is as it was written
  Changed,    // the text before the line is not what the digest was made of
};
Stamp check_digest(std::string_view text);
