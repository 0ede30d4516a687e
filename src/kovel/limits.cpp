/*
 * Prints the time-limit table for one measured time, as JSON or text, and reports whether writing
 * worked.
 */
#include "kovel/limits.h"

#include "driver/benchmark.h"
#include "kovel/calibration.h"
#include "kovel/output.h"
#include "kovel/report.h"

int runlimits(std::int32_t msecs, bool asjson) {
  const std::string out =
      asjson ? dumpjson({{"msecs", msecs}, {"limits", limitsjson(limitsfor(msecs))}}) + "\n"
             : limitstext(msecs);
  return writeout(out) ? 0 : EXIT_FAILED;
}
