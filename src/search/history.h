// History weights that order the moves of the search: for each player and
// each cell (indexed by bit number, so a column's landing cell is simply
// height[c]), a weight that grows for moves that cause cut-offs.
#pragma once

#include <array>

#include "board/board.h"

inline constexpr int HISTORY_CELLS = BOARD_WIDTH * COLUMN_BITS;  // 49, sentinels included

// Number of lines of four through each cell: the starting weights. Sentinel
// cells stay 0. Each player's weights add up to 4 * 69 = 276.
inline constexpr std::array<int, HISTORY_CELLS> INITIAL_HISTORY = [] {
  std::array<int, HISTORY_CELLS> w{};
  constexpr int dirs[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  for (const auto& d : dirs)
    for (int c = 0; c < BOARD_WIDTH; c++)
      for (int r = 0; r < BOARD_HEIGHT; r++) {
        const int ec = c + 3 * d[0], er = r + 3 * d[1];
        if (ec < 0 || ec >= BOARD_WIDTH || er < 0 || er >= BOARD_HEIGHT) continue;
        for (int k = 0; k < 4; k++) w[(c + k * d[0]) * COLUMN_BITS + r + k * d[1]]++;
      }
  return w;
}();

extern int history[2][HISTORY_CELLS];

// Sets every live entry of both players to its starting weight.
void inithistory();

inline int min(int a, int b) { return a < b ? a : b; }
inline int max(int a, int b) { return a > b ? a : b; }
