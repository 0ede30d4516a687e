/*
 * Checks the bitboard code against hand-laid positions. Moves are given as digits 1 to 7, and the
 * tests compare the shared globals color, height and nplies that playmoves leaves behind. Cell
 * (column, row) is bit 7 * column + row, with row 6 of each column as its sentinel.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board/board.h"
#include "testutil.h"

namespace {

// Flushes before reading, so that buffered output of printMoves is in the captured text.
std::string printed() {
  testing::internal::CaptureStdout();
  printMoves();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

struct PositionCase {
  const char* moves;
  Bitboard color0, color1;
  int height[BOARD_WIDTH];
};

TEST(Board, MovesBuildTheExpectedBitboards) {
  const PositionCase cases[] = {
      {"", 0, 0, {0, 7, 14, 21, 28, 35, 42}},
      {"13333111", 0x28005, 0x1400a, {4, 7, 18, 21, 28, 35, 42}},
      {"1234567", 0x40010004001, 0x800200080, {1, 8, 15, 22, 29, 36, 43}},
      // Stones in the upper half of the word.
      {"7777", 0x140000000000, 0x280000000000, {0, 7, 14, 21, 28, 35, 46}},
      // A full column: height stands on the sentinel.
      {"111111", 0x15, 0x2a, {6, 7, 14, 21, 28, 35, 42}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moves);
    // No case clears the board first, so the expected values also require playmoves to start from
    // an empty one.
    playmoves(c.moves);
    EXPECT_EQ(color[0], c.color0);
    EXPECT_EQ(color[1], c.color1);
    for (int col = 0; col < BOARD_WIDTH; col++) EXPECT_EQ(height[col], c.height[col]) << col;
    EXPECT_EQ(nplies, static_cast<int>(std::string(c.moves).size()));
    EXPECT_EQ(printed(), c.moves);
  }
}

TEST(Board, BackmoveUndoesAFullGame) {
  // 42 stones: columns 1..7 in turn, six rounds (lines are not checked here).
  std::string game;
  for (int r = 0; r < BOARD_HEIGHT; r++)
    for (int c = 0; c < BOARD_WIDTH; c++) game += static_cast<char>('1' + c);
  playmoves(game);
  EXPECT_EQ(nplies, BOARD_CELLS);
  // The low 49 bits less the seven sentinels are the 42 cells, all filled.
  EXPECT_EQ(color[0] | color[1], ~TOP_ROW_MASK & ((Bitboard{1} << 49) - 1));
  EXPECT_EQ(color[0] & color[1], 0u);
  while (nplies > 0) backmove();
  EXPECT_EQ(color[0], 0u);
  EXPECT_EQ(color[1], 0u);
  for (int c = 0; c < BOARD_WIDTH; c++) EXPECT_EQ(height[c], 7 * c);
  EXPECT_EQ(printed(), "");
}

TEST(Board, LegalityAndPlayability) {
  EXPECT_EQ(islegal(0), 1);
  // A stone on a sentinel, bit 6 for column 0 up to bit 48 for column 6, makes a board illegal.
  for (int c = 0; c < BOARD_WIDTH; c++) EXPECT_EQ(islegal(Bitboard{1} << (7 * c + 6)), 0) << c;
  EXPECT_EQ(islegal(~TOP_ROW_MASK & ((Bitboard{1} << 49) - 1)), 1);

  playmoves("111111");
  EXPECT_EQ(isplayable(0), 0);
  for (int c = 1; c < BOARD_WIDTH; c++) EXPECT_EQ(isplayable(c), 1) << c;
}

// The result has one bit for each line's start: five in row 0 hold two lines, from bits 0 and 7,
// hence 0x81. The sentinel cases show that haswon alone does not check legality: bits 3 to 7 run
// from column 0 into column 1 through sentinel 6 and still count.
TEST(Board, HaswonReportsEachLineAtItsLowestCell) {
  const struct {
    const char* what;
    Bitboard b, expected;
  } cases[] = {
      {"empty", 0, 0},
      {"three in column 2", 0x1c000, 0},
      {"vertical, column 3 rows 0-3", 0x1e00000, 0x200000},
      {"horizontal, row 0 columns 0-3", 0x204081, 0x1},
      {"rising diagonal from (0,0)", 0x1010101, 0x1},
      {"falling diagonal from (0,3)", 0x208208, 0x8},
      {"horizontal, row 5 columns 3-6", 0x810204000000, 0x4000000},
      {"rising diagonal from (3,2)", 0x808080800000, 0x800000},
      {"falling diagonal from (3,5)", 0x104104000000, 0x4000000},
      {"five in row 0", 0x10204081, 0x81},
      {"split by an empty sentinel", 0xb8, 0},
      {"joined through a filled sentinel", 0xf8, 0x18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(haswon(c.b), c.expected);
    EXPECT_EQ(islegalhaswon(c.b), islegal(c.b) && c.expected != 0 ? 1 : 0);
  }
  // Here haswon is nonzero, but the filled sentinel makes the board illegal, which must win.
  EXPECT_EQ(islegalhaswon(0xf8), 0);
}

TEST(Board, BenchmarkOpeningHoldsNoLineAndNoImmediateWin) {
  playmoves("13333111");
  EXPECT_EQ(haswon(color[0]), 0u);
  EXPECT_EQ(haswon(color[1]), 0u);
  for (int c = 0; c < BOARD_WIDTH; c++) {
    EXPECT_EQ(isplayable(c), 1) << c;
    // Eight stones are down, so color[0] is the player to move; each column is tried with one more
    // stone.
    EXPECT_EQ(islegalhaswon(color[0] | (Bitboard{1} << height[c])), 0) << c;
  }
}

}  // namespace
