/*
 * Holds the one shared position; reset must run before the first move, since zeroed heights would
 * put every stone in column 0.
 */
#include "board/board.h"

#include <cstdio>

Bitboard color[2];
std::int8_t height[BOARD_WIDTH];
int moves[BOARD_CELLS];
int nplies;

void reset() {
  nplies = 0;
  color[0] = color[1] = 0;
  for (int c = 0; c < BOARD_WIDTH; c++) height[c] = static_cast<std::int8_t>(COLUMN_BITS * c);
}

void printMoves() {
  for (int i = 0; i < nplies; i++) std::printf("%d", moves[i] + 1);
}
