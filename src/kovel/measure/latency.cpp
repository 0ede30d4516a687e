#include "kovel/measure/latency.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <new>


namespace {

// One cache line of the block holds the index of the next line to visit.
constexpr std::int64_t LINE_BYTES = 64;
constexpr std::int64_t SLOTS_PER_LINE = LINE_BYTES / sizeof(std::uint32_t);

constexpr std::int64_t CACHE_BLOCK = LATENCY_CACHE_BLOCK;
constexpr std::int64_t TABLE_BLOCK = LATENCY_TABLE_BLOCK;
constexpr std::int64_t MAIN_BLOCK = LATENCY_MAIN_BLOCK;

// Links every line of the block into one cycle in a scrambled order. The
// order comes from a full-period linear congruential sequence over the next
// power of two, skipping what lies past the block: no shuffle, so that the
// chain is built in one pass, and no fixed stride for a prefetcher to
// follow.
void link_lines(std::uint32_t* block, std::int64_t lines) {
  std::uint64_t range = 1;
  while (range < static_cast<std::uint64_t>(lines)) range <<= 1;
  const std::uint64_t mask = range - 1;
  std::uint64_t x = 0;
  std::uint64_t previous = 0;
  for (std::uint64_t i = 1; i < range; i++) {
    x = (x * 2862933555777941757ULL + 3037000493ULL) & mask;
    if (x == 0 || x >= static_cast<std::uint64_t>(lines)) continue;
    block[previous * SLOTS_PER_LINE] = static_cast<std::uint32_t>(x);
    previous = x;
  }
  block[previous * SLOTS_PER_LINE] = 0;
}

}  // namespace

std::optional<double> chase_latency_ns(std::int64_t bytes, std::int64_t steps) {
  const std::int64_t lines = bytes / LINE_BYTES;
  const std::unique_ptr<std::uint32_t[]> block(
      new (std::nothrow) std::uint32_t[static_cast<std::size_t>(lines * SLOTS_PER_LINE)]);
  if (!block) return std::nullopt;
  link_lines(block.get(), lines);
  // Once round a small block first, so that it is in the cache; a large one
  // the linking has just walked.
  std::uint32_t at = 0;
  if (lines <= steps)
    for (std::int64_t i = 0; i < lines; i++) at = block[at * SLOTS_PER_LINE];
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < steps; i++) at = block[at * SLOTS_PER_LINE];
  const auto end = std::chrono::steady_clock::now();
  // The chain's end is used, so that the walk cannot be left out.
  volatile std::uint32_t sink = at;
  (void)sink;
  return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(steps);
}

std::optional<MemoryLatency> measure_memory_latency() {
  const auto cache_ns = chase_latency_ns(CACHE_BLOCK, 1'000'000);
  const auto table_ns = cache_ns ? chase_latency_ns(TABLE_BLOCK, 400'000) : std::nullopt;
  const auto main_ns = table_ns ? chase_latency_ns(MAIN_BLOCK, 400'000) : std::nullopt;
  if (!main_ns) return std::nullopt;
  return MemoryLatency{*cache_ns, *table_ns, *main_ns, CACHE_BLOCK, TABLE_BLOCK, MAIN_BLOCK};
}
