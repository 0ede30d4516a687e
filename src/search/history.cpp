/*
 * Resets both players' move-ordering weights to the starting table, touching playable cells only.
 */
#include "search/history.h"

int history[2][HISTORY_CELLS];

void inithistory() {
  for (auto& row : history)
    for (int c = 0; c < BOARD_WIDTH; c++)
      for (int r = 0; r < BOARD_HEIGHT; r++) {
        const int cell = c * COLUMN_BITS + r;
        row[cell] = INITIAL_HISTORY[cell];
      }
}
