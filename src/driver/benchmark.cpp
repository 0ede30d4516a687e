#include "driver/benchmark.h"

#include <cstdlib>

#include "board/board.h"

void setupbenchmark() {
  reset();
  for (const char* p = FIXED_OPENING; *p != '\0'; p++) makemove(*p - '1');
}

bool printlimits(std::FILE* out, std::int32_t msecs) {
  const double factor = msecs * SECONDS_PER_UNIT_MS;
  std::fputs(LIMITS_HEADING, out);
  std::fputc('\n', out);
  for (const int n : NURSE_COUNTS)
    std::fprintf(out, "%d nurses ---> %.2f seconds\n", n, limitseconds(n, factor));
  return std::ferror(out) == 0;
}

std::string limitstext(std::int32_t msecs) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  if (out == nullptr) return "";
  printlimits(out, msecs);
  std::fclose(out);
  std::string text(buf, len);
  std::free(buf);
  return text;
}
