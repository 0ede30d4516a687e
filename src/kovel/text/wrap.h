// Text wrapped to a terminal's width.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Wraps each line of `text` longer than `width` columns at its spaces. A
// continued line lines up under the line's own text: under a description
// that a gap of two spaces sets apart ("  --runs N   Number of runs"), or
// under the line's indentation. A word longer than the width stays whole.
std::string wrap_lines(std::string_view text, std::size_t width);
