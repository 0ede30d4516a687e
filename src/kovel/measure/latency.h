// The machine's memory latency, measured: the mean time of one dependent
// random access within a block that any cache holds, within a block of the
// search table's size, and within one several times larger. Whether the
// table's accesses are served by a cache shows in where the second lies
// between the other two; the sizes caches report cannot be trusted for
// this (a virtual machine may report a cache it does not give).
#pragma once

#include <cstdint>
#include <optional>

#include "kovel/report/model.h"

// Measures in about a second and a half, outside every run; nothing when
// the memory cannot be had.
std::optional<MemoryLatency> measure_memory_latency();
