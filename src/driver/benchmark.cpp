/*
 * Replays the fixed opening onto the shared board and turns a measured solve time into the table
 * of time limits, built as one text and then written.
 */
#include "driver/benchmark.h"

#include <cstdio>

#include "board/board.h"

void setupbenchmark() {
  reset();
  for (const char* p = FIXED_OPENING; *p != '\0'; p++) makemove(*p - '1');
}

std::string limitstext(std::int32_t msecs) {
  // At 10000 ms the factor is 0.63, so 30 nurses, worth 40 units, get 25.20 seconds.
  const double factor = msecs * SECONDS_PER_UNIT_MS;
  std::string text = LIMITS_HEADING;
  text += '\n';
  for (const int n : NURSE_COUNTS) {
    // The largest limit, about 2^31 ms times the largest factor, takes far
    // fewer than the line's bytes.
    char line[128];
    const int len = std::snprintf(line, sizeof line, "%d nurses ---> %.2f seconds\n", n,
                                  limitseconds(n, factor));
    text.append(line, static_cast<std::size_t>(len));
  }
  return text;
}

bool printlimits(std::FILE* out, std::int32_t msecs) {
  const std::string text = limitstext(msecs);
  std::fwrite(text.data(), 1, text.size(), out);
  return std::ferror(out) == 0;
}
