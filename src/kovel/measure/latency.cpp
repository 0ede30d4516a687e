#include "kovel/measure/latency.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <new>
#include <utility>

#include "kovel/measure/child_run.h"
#include "platform/machine.h"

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
// With `links`, only the first that many lines of that order are linked,
// and the path returns from the last to the first: a walk that long visits
// each once, spread over the whole block, for a fraction of the linking.
void link_lines(std::uint32_t* block, std::int64_t lines, std::int64_t links = INT64_MAX) {
  std::uint64_t range = 1;
  while (range < static_cast<std::uint64_t>(lines)) range <<= 1;
  const std::uint64_t mask = range - 1;
  std::uint64_t x = 0;
  std::uint64_t previous = 0;
  std::int64_t linked = 0;
  for (std::uint64_t i = 1; i < range && linked < links; i++) {
    x = (x * 2862933555777941757ULL + 3037000493ULL) & mask;
    if (x == 0 || x >= static_cast<std::uint64_t>(lines)) continue;
    block[previous * SLOTS_PER_LINE] = static_cast<std::uint32_t>(x);
    previous = x;
    linked++;
  }
  block[previous * SLOTS_PER_LINE] = 0;
}

// A random chain through one block, walked from where it was left.
class Chain {
 public:
  // Nothing when the block cannot be had. With `links`, a path of that
  // many lines through the block rather than a cycle of all of them.
  static std::optional<Chain> make(std::int64_t bytes, std::int64_t links = INT64_MAX) {
    const std::int64_t lines = bytes / LINE_BYTES;
    std::unique_ptr<std::uint32_t[]> block(
        new (std::nothrow) std::uint32_t[static_cast<std::size_t>(lines * SLOTS_PER_LINE)]);
    if (!block) return std::nullopt;
    link_lines(block.get(), lines, links);
    return Chain(std::move(block), lines);
  }

  // The mean nanoseconds of one access over `steps` steps, in wall time.
  double walk_ns(std::int64_t steps) {
    const auto start = std::chrono::steady_clock::now();
    walk(steps);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(steps);
  }

  // The same in this thread's CPU time; nothing where it cannot be read.
  std::optional<double> walk_cpu_ns(std::int64_t steps) {
    const auto start = platform::thread_cpu_ns();
    walk(steps);
    const auto end = platform::thread_cpu_ns();
    if (!start || !end || *end <= *start) return std::nullopt;
    return static_cast<double>(*end - *start) / static_cast<double>(steps);
  }

  std::int64_t lines() const { return lines_; }

 private:
  Chain(std::unique_ptr<std::uint32_t[]> block, std::int64_t lines) : block_(std::move(block)), lines_(lines) {}
  void walk(std::int64_t steps) {
    std::uint32_t at = at_;
    for (std::int64_t i = 0; i < steps; i++) at = block_[at * SLOTS_PER_LINE];
    // The chain's end is kept, so that the walk cannot be left out.
    at_ = at;
  }
  std::unique_ptr<std::uint32_t[]> block_;
  std::int64_t lines_;
  volatile std::uint32_t at_ = 0;
};

// The steps of a run's probes: a few hundredths of a second each, long
// enough for a CPU clock that counts in microseconds.
constexpr std::int64_t MEMORY_PROBE_STEPS = 200'000;
constexpr std::int64_t CLOCK_PROBE_STEPS = 50'000'000;

// The blocks are walked in turn, this many times, and each keeps its
// fastest walk: a neighbour that slows one walk slows not all of them, and
// one that slows the large block more than the table's would otherwise make
// the table look cached.
constexpr int ROUNDS = 4;

// All CPUs' busy and whole time and this process's own, for the others'
// load while the latency is measured.
struct Load {
  std::optional<platform::CpuTimes> all;
  std::optional<std::uint64_t> own_ms;
  std::chrono::steady_clock::time_point at;
};

Load read_load() { return {platform::read_cpu_times(), platform::process_cpu_ms(), std::chrono::steady_clock::now()}; }

// The others' load between two readings, as a run's is counted where only
// all CPUs' time is told.
std::optional<double> others_busy_between(const Load& a, const Load& b) {
  if (!a.all || !b.all || !a.own_ms || !b.own_ms) return std::nullopt;
  const auto wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(b.at - a.at).count();
  return others_busy_of_all(*a.all, *b.all, *b.own_ms - *a.own_ms, wall_ms);
}

}  // namespace

std::optional<MemoryLatency> measure_memory_latency() {
  std::optional<Chain> cache = Chain::make(CACHE_BLOCK), table, main;
  if (cache) table = Chain::make(TABLE_BLOCK);
  if (table) main = Chain::make(MAIN_BLOCK);
  if (!main) return std::nullopt;
  // Once round the small block first, so that it is in the cache; the
  // large ones the linking has just walked.
  cache->walk_ns(cache->lines());
  const Load before = read_load();
  double cache_ns = INFINITY, table_ns = INFINITY, main_ns = INFINITY;
  for (int round = 0; round < ROUNDS; round++) {
    cache_ns = std::min(cache_ns, cache->walk_ns(250'000));
    table_ns = std::min(table_ns, table->walk_ns(100'000));
    main_ns = std::min(main_ns, main->walk_ns(100'000));
  }
  MemoryLatency l{cache_ns, table_ns, main_ns, CACHE_BLOCK, TABLE_BLOCK, MAIN_BLOCK};
  l.others_busy = others_busy_between(before, read_load());
  return l;
}

struct MemoryProbe::Path {
  Chain chain;
};

MemoryProbe::MemoryProbe(std::unique_ptr<Path> path) : path_(std::move(path)) {}

MemoryProbe::~MemoryProbe() = default;

std::unique_ptr<MemoryProbe> MemoryProbe::make() {
  std::optional<Chain> chain = Chain::make(TABLE_BLOCK, MEMORY_PROBE_STEPS);
  if (!chain) return nullptr;
  return std::unique_ptr<MemoryProbe>(new MemoryProbe(std::make_unique<Path>(Path{std::move(*chain)})));
}

std::optional<double> MemoryProbe::walk_ns() {
  // Walked once untimed first: after the search, which pushed the path out
  // of the caches and the TLB, as before it, just after it was laid, the
  // timed walk meets the path as recently walked, and the two readings
  // compare like with like.
  path_->chain.walk_cpu_ns(MEMORY_PROBE_STEPS);
  return path_->chain.walk_cpu_ns(MEMORY_PROBE_STEPS);
}

std::optional<double> clock_probe_ns() {
  // Each step needs the one before: a multiply and an add of 64 bits, as
  // long on every machine as its clock and its multiplier make them.
  volatile std::uint64_t seed = 1;
  std::uint64_t x = seed;
  const auto start = platform::thread_cpu_ns();
  for (std::int64_t i = 0; i < CLOCK_PROBE_STEPS; i++) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
  const auto end = platform::thread_cpu_ns();
  seed = x;  // kept, so that the chain cannot be left out
  if (!start || !end || *end <= *start) return std::nullopt;
  return static_cast<double>(*end - *start) / static_cast<double>(CLOCK_PROBE_STEPS);
}
