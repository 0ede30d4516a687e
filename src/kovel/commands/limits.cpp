/*
 * Builds the whole limits output as one string, JSON plus a newline or ready-made text, and turns
 * a failed write into EXIT_FAILED.
 */
#include "kovel/commands/limits.h"

#include "driver/benchmark_definition.h"
#include "kovel/report/figures.h"
#include "kovel/report/write.h"
#include "kovel/io/output.h"

int run_limits(std::int32_t msecs, bool as_json) {
  const std::string out =
      as_json ? dump_json({{"msecs", msecs}, {"limits", limits_json(limits_for(msecs), false)}}) + "\n"
             : limitstext(msecs);
  return write_out(out) ? 0 : EXIT_FAILED;
}
