#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board.h"
#include "driver/benchmark.h"
#include "limitcases.h"

namespace {

TEST(TimeTable, PrintsTheHeadingAndSevenLines) {
  for (const LimitCase& c : LIMIT_CASES) {
    SCOPED_TRACE(c.msecs);
    EXPECT_EQ(limitstext(c.msecs), expectedlimits(c));
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    EXPECT_TRUE(printlimits(f, c.msecs));
    std::fclose(f);
    EXPECT_EQ(std::string(buf, len), expectedlimits(c));
    std::free(buf);
  }
  EXPECT_EQ(limitseconds(100, 2500 * SECONDS_PER_UNIT_MS), 39.375);
}

TEST(TimeTable, UnitsPerNurseCount) {
  const int units[] = {40, 70, 100, 130, 190, 250, 310};
  for (std::size_t i = 0; i < NURSE_COUNTS.size(); i++) EXPECT_EQ(run_time(NURSE_COUNTS[i]), units[i]);
}

TEST(TimeTable, ReportsAWriteError) {
  std::FILE* f = std::fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_FALSE(printlimits(f, 1000));
  std::fclose(f);
}

TEST(TimeTable, BenchmarkOpeningIsTheFixedPosition) {
  setupbenchmark();
  EXPECT_EQ(color[0], 0x28005u);
  EXPECT_EQ(color[1], 0x1400au);
  const int heights[BOARD_WIDTH] = {4, 7, 18, 21, 28, 35, 42};
  for (int c = 0; c < BOARD_WIDTH; c++) EXPECT_EQ(height[c], heights[c]);
  const int played[] = {0, 2, 2, 2, 2, 0, 0, 0};
  for (int i = 0; i < 8; i++) EXPECT_EQ(moves[i], played[i]);
  EXPECT_EQ(nplies, 8);
}

}  // namespace
