// Scores rate a position for the player to move; larger is better for that
// player, so windows and results compare as plain integers. The value of a
// position for the other player is SCORE_FLIP minus its value.
#pragma once

enum Score : int {
  SCORE_UNKNOWN = 0,       // only a table miss gives this
  SCORE_LOSS = 1,
  SCORE_DRAW_OR_LOSS = 2,  // bound: at most a draw
  SCORE_DRAW = 3,
  SCORE_DRAW_OR_WIN = 4,   // bound: at least a draw
  SCORE_WIN = 5,
};

inline constexpr int SCORE_FLIP = SCORE_LOSS + SCORE_WIN;
