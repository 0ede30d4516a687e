/*
 * Checks the time table as a string and as written to a real stream, the units per count behind
 * it, the result of a refused write, and the global board state that the benchmark opening leaves.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board.h"
#include "driver/benchmark_definition.h"
#include "limitcases.h"

namespace {

TEST(TimeTable, PrintsTheHeadingAndSevenLines) {
  for (const LimitCase& c : LIMIT_CASES) {
    SCOPED_TRACE(c.msecs);
    EXPECT_EQ(limitstext(c.msecs), expectedlimits(c));
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(printlimits(f, c.msecs));
    std::rewind(f);
    std::string written(4096, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), f));
    std::fclose(f);
    EXPECT_EQ(written, expectedlimits(c));
  }
  EXPECT_EQ(limitseconds(100, 2500 * SECONDS_PER_UNIT_MS), 39.375);
}

TEST(TimeTable, UnitsPerNurseCount) {
  const int units[] = {40, 70, 100, 130, 190, 250, 310};
  for (std::size_t i = 0; i < NURSE_COUNTS.size(); i++) EXPECT_EQ(run_time(NURSE_COUNTS[i]), units[i]);
}

TEST(TimeTable, ReportsAWriteError) {
  // A stream open for reading only refuses every write.
  const std::string name = testing::TempDir() + "kovel-readonly-stream";
  std::FILE* w = std::fopen(name.c_str(), "w");
  ASSERT_NE(w, nullptr);
  std::fclose(w);
  std::FILE* f = std::fopen(name.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Without a buffer the write has to fail inside printlimits; buffered text could seem accepted
  // until fclose.
  std::setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_FALSE(printlimits(f, 1000));
  std::fclose(f);
  std::remove(name.c_str());
}

TEST(TimeTable, BenchmarkOpeningIsTheFixedPosition) {
  setupbenchmark();
  // The sides alternate, so plies 0, 2, 4 and 6 set bits 0, 15, 17 and 2, which is 0x28005.
  EXPECT_EQ(color[0], 0x28005u);
  EXPECT_EQ(color[1], 0x1400au);
  // Each column spans seven bits and its height is the next free one: column 2 starts at bit 14
  // and holds four stones, giving 18.
  const int heights[BOARD_WIDTH] = {4, 7, 18, 21, 28, 35, 42};
  for (int c = 0; c < BOARD_WIDTH; c++) EXPECT_EQ(height[c], heights[c]);
  const int played[] = {0, 2, 2, 2, 2, 0, 0, 0};
  for (int i = 0; i < 8; i++) EXPECT_EQ(moves[i], played[i]);
  EXPECT_EQ(nplies, 8);
}

}  // namespace
