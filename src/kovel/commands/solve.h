// kovel solve: the exact value of positions of one's own, from the
// arguments or streamed line by line from standard input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovel/text/input.h"

// The word that asks for the starting position, whose search takes
// minutes; an empty argument is refused rather than read as it.
inline constexpr char START_POSITION[] = "start";

// Longest input line read as a position: 42 moves and generous white space.
inline constexpr std::size_t MAX_LINE_BYTES = 1024;

// Replays a position given as column digits 1 to 7 (or START_POSITION)
// into the engine. Returns what is wrong with it, or nothing when it is set
// up. Byte positions in the message count from 1 in `text`.
std::optional<Problem> set_position(std::string_view text);

int run_solve(const std::vector<std::string>& positions, bool as_json);
