// The output of a watched command as it passes: handed to the caller's
// hook, counted, and each line timed, both streams' in the order they came:
// the tree's CPU time (one reading of the Meter, at most a millisecond old)
// and the wall time since the start. Called from the threads that pass the
// output on, one per stream.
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
  LineLog(Meter& meter, std::chrono::steady_clock::time_point start, const WatchBytes& bytes)
      : meter_(meter), start_(start), bytes_(bytes) {}

  // A piece of output that came on a stream, before it is passed on.
  void passed(Stream stream, const char* data, std::size_t size);

  // The lines, bytes and the lines counted after the first
  // MOST_LINES_TIMED, into the watch's end.
  void fill(WatchEnd& w);

 private:
  Meter& meter_;
  const std::chrono::steady_clock::time_point start_;
  const WatchBytes& bytes_;
  std::mutex mutex_;
  std::vector<LineTime> lines_;
  std::uint64_t timed_[2] = {0, 0}, untimed_[2] = {0, 0};
  std::uint64_t bytes_count_[2] = {0, 0};
};

}  // namespace platform
