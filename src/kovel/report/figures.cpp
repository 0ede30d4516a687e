#include "kovel/report/figures.h"

#include <algorithm>
#include <cstdlib>

#include "driver/benchmark_definition.h"
#include "kovel/text/numbers.h"

std::int32_t median_of(std::vector<std::int32_t> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return values[mid];
  return static_cast<std::int32_t>((std::int64_t{values[mid - 1]} + values[mid]) / 2);
}

Summary summarize(const std::vector<RunRecord>& runs) {
  std::vector<std::int32_t> ms;
  for (const RunRecord& r : runs) ms.push_back(r.msecs);
  Summary s;
  s.min = *std::min_element(ms.begin(), ms.end());
  s.max = *std::max_element(ms.begin(), ms.end());
  s.median = median_of(ms);
  s.spread = static_cast<double>(s.max) / s.min;
  s.calls_per_second = static_cast<double>(BENCHMARK_AB_CALLS) * 1000.0 / s.median;
  return s;
}

std::vector<Limit> limits_for(std::int32_t msecs) {
  const double factor = msecs * SECONDS_PER_UNIT_MS;
  std::vector<Limit> out;
  for (const int n : NURSE_COUNTS) {
    // Rounded to hundredths exactly as the table prints it.
    out.push_back({n, std::strtod(format_number("%.2f", limitseconds(n, factor)).c_str(), nullptr)});
  }
  return out;
}
