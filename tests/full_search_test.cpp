// The exact search of the benchmark position: every count must come out to
// the last digit, or the benchmark measures different work.
#include <gtest/gtest.h>

#include <cstdint>

#include "driver/benchmark_definition.h"
#include "search/history.h"
#include "search/search.h"
#include "table/table.h"

namespace {

TEST(BenchmarkSearch, DoesExactlyTheKnownWork) {
  ASSERT_TRUE(trans_init());
  setupbenchmark();
  ASSERT_EQ(color[0], 0x28005u);
  ASSERT_EQ(color[1], 0x1400au);
  ASSERT_EQ(nplies, 8);
  emptyTT();
  inithistory();
  abcalls = 0;

  EXPECT_EQ(ab(SCORE_LOSS, SCORE_WIN), SCORE_DRAW);
  EXPECT_EQ(abcalls, 169704432u);
  EXPECT_EQ(posed, 72936946u);
  std::uint32_t filled = 0;
  for (std::uint32_t i = 0; i < TABLE_ENTRIES; i++) filled += (ht[i].word0 | ht[i].word1) != 0;
  EXPECT_EQ(filled, 8303929u);

  // The position comes back unchanged.
  EXPECT_EQ(color[0], 0x28005u);
  EXPECT_EQ(color[1], 0x1400au);
  EXPECT_EQ(nplies, 8);
  const int heights[BOARD_WIDTH] = {4, 7, 18, 21, 28, 35, 42};
  for (int c = 0; c < BOARD_WIDTH; c++) EXPECT_EQ(height[c], heights[c]);

  // Cut-off updates move weight between cells, never create or destroy it.
  for (int p = 0; p < 2; p++) {
    int sum = 0;
    for (int c = 0; c < BOARD_WIDTH; c++)
      for (int r = 0; r < BOARD_HEIGHT; r++) sum += history[p][c * COLUMN_BITS + r];
    EXPECT_EQ(sum, 276) << p;
  }
}

}  // namespace
