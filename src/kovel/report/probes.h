// The probes: what each run's child measures of the machine just outside
// its search (its memory and its clock, before and after) and what the
// system counts during it (how long the search waited for its CPU, and
// other tasks for a CPU and for memory). Each probe is described once
// here: its names, its unit, how a run's readings are written, and what it
// means when the runs' times follow it. The run fields that carry its
// readings name it as their group (report/schema.h), with the formats in
// which they stand for it; every output takes the probes from this list.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovel/report/model.h"

enum class ProbeKind { Memory, Clock, CpuWaits, MemoryWaits };

// When a reading was taken: just before the search, just after it, or
// counted during it.
enum class Moment { Before, After, During };

// How a probe reads: a speed (the time of one step, in ns: larger is
// slower, a change is a share of it) or a wait (how long other tasks
// waited during the run, in ms).
enum class Measure { Speed, Wait };

struct Probe {
  ProbeKind kind;
  Measure measure;
  const char* name;     // "memory": the heading of its range in show and on the page
  const char* key;      // "memory_probe": its fields in the JSON and the CSV, KEY_low_UNIT and KEY_high_UNIT
  const char* unit;     // "ns"
  const char* format;   // how one reading is written, "%.1f"; a wait's ms are grouped
  const char* per_run;  // a run's readings in show, "memory %s ns"
  const char* word;     // what the spread follows, in a word or two for a table: "memory"
  Cause cause;          // why a calibration's spread is imprecise where the runs follow it
  // What the runs followed, "the memory's speed"; what it showed, with %s
  // for its figure (a speed's largest change, a wait's longest); and what
  // could cause that, and what to do: a correlation shows that the runs
  // went with the probe, not why.
  const char* followed;
  const char* seen;
  const char* meaning;
};

inline constexpr Probe PROBES[] = {
    {ProbeKind::Memory, Measure::Speed, "memory", "memory_probe", "ns", "%.1f", "memory %s ns", "memory",
     Cause::HostMemory, "the memory's speed", "the memory was up to %s slower around the slowest runs",
     "as where another machine on the same host shares the memory; calibrate at a quieter time or on a machine "
     "of your own"},
    {ProbeKind::Clock, Measure::Speed, "clock", "clock_probe", "ns", "%.3f", "clock %s ns", "clock",
     Cause::ClockChange, "the clock's speed", "the clock was up to %s slower around the slowest runs",
     "as where the machine's speed changes (power settings, heat, or the host); calibrate when it has settled, "
     "or on a machine of your own"},
    {ProbeKind::CpuWaits, Measure::Wait, "CPU waits", "cpu_waits", "ms", "%.0f", "tasks waited for a CPU %s ms",
     "CPU stalls", Cause::OtherPrograms, "other tasks' waits for a CPU",
     "tasks waited for a CPU for up to %s ms during the slowest runs",
     "as where other programs load the machine; close them and calibrate again"},
    {ProbeKind::MemoryWaits, Measure::Wait, "memory waits", "memory_waits", "ms", "%.0f", "for memory %s ms",
     "memory stalls", Cause::OtherPrograms, "other tasks' waits for memory",
     "tasks waited for memory for up to %s ms during the slowest runs",
     "as where other programs load the machine; close them and calibrate again"},
};

// From format 6 the CPU waits are the search's own, read from its thread's
// scheduler statistics, and worded so, and the memory waits, no longer
// after other tasks' waits for a CPU, name the tasks: the same probes,
// names and keys, with the words of what they now read.
inline constexpr Probe PROBES_FROM_6[] = {
    {ProbeKind::CpuWaits, Measure::Wait, "CPU waits", "cpu_waits", "ms", "%.0f", "the search waited for its CPU %s ms",
     "CPU stalls", Cause::OtherPrograms, "the search's own waits for its CPU",
     "the search waited for its CPU for up to %s ms during the slowest runs",
     "as where other programs share its CPU; close them and calibrate again"},
    {ProbeKind::MemoryWaits, Measure::Wait, "memory waits", "memory_waits", "ms", "%.0f",
     "other tasks waited for memory %s ms", "memory stalls", Cause::OtherPrograms, "other tasks' waits for memory",
     "tasks waited for memory for up to %s ms during the slowest runs",
     "as where other programs load the machine; close them and calibrate again"},
};

// A probe as a report of `format` reads it.
const Probe& probe_of(ProbeKind kind, int format);

// A run's readings of a probe in a report of `format`, in the order of its
// fields (before, then after), each where the run has it: those that stand
// for the probe in that format, and with `judged`, only those it may be
// judged by.
std::vector<double> readings_of(const RunRecord& run, ProbeKind kind, int format, bool judged);

// The reading of a probe that stands for a run of a report of `format`: the
// mean of its readings before and after that may be judged by, or the one
// it has; nothing where it has none.
std::optional<double> run_reading(const RunRecord& run, ProbeKind kind, int format);

// The lowest and the highest reading of a probe over all the runs of a
// report of `format`; nothing where no run has one.
struct Range {
  double low, high;
};
std::optional<Range> probe_range(const std::vector<RunRecord>& runs, ProbeKind kind, int format);

// A reading as the probe writes it: its format, or a wait's ms grouped.
std::string reading_text(const Probe& probe, double reading);
