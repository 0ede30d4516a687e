#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board.h"
#include "driver/benchmark.h"

namespace {

std::string limits(std::int32_t msecs) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  EXPECT_TRUE(printlimits(f, msecs));
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST(TimeTable, PrintsTheHeadingAndSevenLines) {
  const struct {
    std::int32_t msecs;
    const char* seconds[7];
  } cases[] = {
      {1, {"0.00", "0.00", "0.01", "0.01", "0.01", "0.02", "0.02"}},
      {1000, {"2.52", "4.41", "6.30", "8.19", "11.97", "15.75", "19.53"}},
      // 100 nurses: exactly 39.375, the tie goes to the even digit.
      {2500, {"6.30", "11.03", "15.75", "20.48", "29.93", "39.38", "48.83"}},
      {12345, {"31.11", "54.44", "77.77", "101.11", "147.77", "194.43", "241.10"}},
  };
  const int nurses[] = {30, 40, 50, 60, 80, 100, 120};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msecs);
    std::string expected = "For each stage, you can run your solver for the following time:\n";
    for (int i = 0; i < 7; i++)
      expected += std::to_string(nurses[i]) + " nurses ---> " + c.seconds[i] + " seconds\n";
    EXPECT_EQ(limits(c.msecs), expected);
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
