// The machine's memory latency, measured: the mean time of one dependent
// random access within a block that any cache holds, within a block of the
// search table's size, and within one several times larger. Whether the
// table's accesses are served by a cache shows in where the second lies
// between the other two; the sizes caches report cannot be trusted for
// this (a virtual machine may report a cache it does not give).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "kovel/report/model.h"

// Measures in about a second and a half, outside every run; nothing when
// the memory cannot be had.
std::optional<MemoryLatency> measure_memory_latency();

// Probes of the machine's speed for one run, each a fraction of a second
// in the calibration child, in its CPU time.

// The memory: the mean time of one dependent random access within a block
// of the table's size. The block and a random path through it are made
// once, before the run's search, and walked just before it and just after
// it, each time once untimed and then timed: the search, which does not
// touch it, pushes it out of the caches and the TLB, and the untimed walk
// brings it back as it was before the search, so that the two readings are
// alike on a quiet machine.
class MemoryProbe {
 public:
  // Nothing where the memory cannot be had.
  static std::unique_ptr<MemoryProbe> make();
  ~MemoryProbe();
  // Nothing where the CPU clock cannot be read.
  std::optional<double> walk_ns();

 private:
  struct Path;
  explicit MemoryProbe(std::unique_ptr<Path> path);
  std::unique_ptr<Path> path_;
};

// The clock: the mean time of one step of a dependent chain of 64-bit
// multiply-adds, as long on every machine as its clock and its multiplier
// make it; a speed without hardware counters.
std::optional<double> clock_probe_ns();
