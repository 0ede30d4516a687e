/*
 * Turns run records into what a probe shows: the words that fit a report's format, one figure to
 * stand for a run, and the range over many runs. run_reading and probe_range both collect through
 * readings_of, which walks the run section's table of fields, so the table decides what counts as
 * a reading. Nothing is kept between calls.
 */
#include "kovel/report/probes.h"

#include <algorithm>
#include <cmath>

#include "kovel/report/schema.h"
#include "kovel/text/numbers.h"

const Probe& probe_of(ProbeKind kind, int format) {
  // Memory and Clock have no row in the later list, so they fall through to PROBES in every
  // format.
  if (format >= since_of(fields::run::ALL, &RunRecord::cpu_wait_ms))
    for (const Probe& p : PROBES_FROM_6)
      if (p.kind == kind) return p;
  for (const Probe& p : PROBES)
    if (p.kind == kind) return p;
  // Reached just for a value outside the enum, as each ProbeKind has a row in PROBES.
  return PROBES[0];
}

std::vector<double> readings_of(const RunRecord& run, ProbeKind kind, int format, bool judged) {
  std::vector<double> out;
  for (const auto& field : fields::run::ALL) {
    const FieldDescriptor& f = field.descriptor;
    if (!f.reads_probe(kind, format) || (judged && format < f.group.judged_from)) continue;
    std::visit(
        [&](const auto& slot) {
          using S = std::decay_t<decltype(slot)>;
          if constexpr (std::is_same_v<S, std::optional<double> RunRecord::*> ||
                        std::is_same_v<S, std::optional<std::int64_t> RunRecord::*>) {
            if (const auto& v = run.*slot) out.push_back(static_cast<double>(*v));
          }
        },
        field.slot);
  }
  return out;
}

std::optional<double> run_reading(const RunRecord& run, ProbeKind kind, int format) {
  const std::vector<double> readings = readings_of(run, kind, format, true);
  if (readings.empty()) return std::nullopt;
  double sum = 0;
  for (const double r : readings) sum += r;
  // Readings of 80 and 90 give 85; a single reading stands as it is.
  return sum / static_cast<double>(readings.size());
}

std::optional<Range> probe_range(const std::vector<RunRecord>& runs, ProbeKind kind, int format) {
  // Unlike run_reading, this takes in readings a run may not be judged by.
  std::optional<Range> range;
  for (const RunRecord& r : runs)
    for (const double v : readings_of(r, kind, format, false))
      range = range ? Range{std::min(range->low, v), std::max(range->high, v)} : Range{v, v};
  return range;
}

std::string reading_text(const Probe& probe, double reading) {
  if (probe.measure == Measure::Wait) return grouped(std::llround(reading));
  return format_number(probe.format, reading);
}
