// The search: the root solve with its CPU timing, and the alpha-beta node.
#pragma once

#include <cstdint>

#include "table/score.h"

// User CPU time of the last search in milliseconds plus one; 1 when solve
// decided the position without a search.
extern std::int32_t msecs;

// Calls of ab since the counter was last set to 0.
extern std::uint64_t abcalls;

// The system's error code of a failed CPU clock reading, 0 while every
// reading succeeded.
extern int clockerror;

// The Score of a position that needs no search: SCORE_LOSS when the
// player who moved last has four in a row, SCORE_WIN when the player to
// move can make four at once; SCORE_UNKNOWN for any other position.
int root_decision();

// Solves the current position over the full window and returns its Score
// for the player to move, timing the search alone into msecs. The position
// must have been reached by legal moves with no four in a row before the last
// move, and must not be full.
int solve();

// The Score of the current position for the player to move within the window
// (alpha, beta). Needs a position where the player who moved last has no four
// in a row and the player to move cannot make four with one stone.
int ab(int alpha, int beta);

// User CPU time consumed by the process so far, in whole milliseconds. On a
// failed reading it sets clockerror and returns 0.
std::int64_t millisecs();

// Whole milliseconds of a user-time reading in microseconds, as a 32-bit int.
inline std::int64_t usermillis(std::int64_t micros) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(micros / 1000));
}

// msecs for two clock readings: their difference plus one, in 32 bits.
inline std::int32_t elapsedmsecs(std::int64_t start, std::int64_t end) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(end) -
                                   static_cast<std::uint32_t>(start) + 1u);
}
