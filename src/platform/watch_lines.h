// The lines of a watched command's output, timed as they pass: the tree's
// CPU time (one reading of the Meter, at most a millisecond old) and the
// wall time since the start. Called from the threads that pass the output
// on, one per stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/watch.h"
#include "platform/watch_count.h"

namespace platform {

class LineLog {
 public:
  LineLog(Meter& meter, std::chrono::steady_clock::time_point start) : meter_(meter), start_(start) {}

  // A piece of standard output passed on.
  void passed(const char* data, std::size_t size);

  // The lines' times, the first MOST_LINES_TIMED, and how many came after.
  std::vector<LineTime> take_lines();
  std::uint64_t untimed() const;

 private:
  Meter& meter_;
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;
  std::vector<LineTime> lines_;
  std::uint64_t untimed_ = 0;
};

}  // namespace platform
