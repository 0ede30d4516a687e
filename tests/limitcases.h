// The time-limit table for some measured values, as it must print.
#pragma once

#include <cstdint>
#include <string>

struct LimitCase {
  std::int32_t msecs;
  const char* seconds[7];  // for 30, 40, 50, 60, 80, 100 and 120 nurses
};

inline constexpr int LIMIT_NURSES[7] = {30, 40, 50, 60, 80, 100, 120};

inline constexpr LimitCase LIMIT_CASES[] = {
    {1, {"0.00", "0.00", "0.01", "0.01", "0.01", "0.02", "0.02"}},
    {1000, {"2.52", "4.41", "6.30", "8.19", "11.97", "15.75", "19.53"}},
    // 100 nurses: exactly 39.375, the tie goes to the even digit.
    {2500, {"6.30", "11.03", "15.75", "20.48", "29.93", "39.38", "48.83"}},
    {12345, {"31.11", "54.44", "77.77", "101.11", "147.77", "194.43", "241.10"}},
};

inline std::string expectedlimits(const LimitCase& c) {
  std::string text = "For each stage, you can run your solver for the following time:\n";
  for (int i = 0; i < 7; i++)
    text += std::to_string(LIMIT_NURSES[i]) + " nurses ---> " + c.seconds[i] + " seconds\n";
  return text;
}
