#include "platform/watch_lines.h"

#include <algorithm>

namespace platform {

void LineLog::passed(const char* data, std::size_t size) {
  const auto count = static_cast<std::size_t>(std::count(data, data + size, '\n'));
  if (count == 0) return;
  // A reading a millisecond old serves again, so that a solver that
  // writes many short lines does not keep its watcher busy.
  const double cpu = meter_.cpu(std::chrono::milliseconds(1)).total();
  const LineTime at{cpu, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count()};
  const std::lock_guard<std::mutex> hold(mutex_);
  for (std::size_t i = 0; i < count; i++) {
    if (lines_.size() < MOST_LINES_TIMED) {
      lines_.push_back(at);
    } else {
      untimed_++;
    }
  }
}

std::vector<LineTime> LineLog::take_lines() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return std::move(lines_);
}

std::uint64_t LineLog::untimed() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return untimed_;
}

}  // namespace platform
