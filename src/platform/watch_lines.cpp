#include "platform/watch_lines.h"

#include <algorithm>

namespace platform {

void LineLog::passed(Stream stream, const char* data, std::size_t size) {
  if (bytes_) bytes_(stream, std::string_view(data, size));
  const auto which = static_cast<std::size_t>(stream);
  const auto count = static_cast<std::size_t>(std::count(data, data + size, '\n'));
  // Timed while the log is held, so that both streams' lines come in the
  // order of their times. A reading a millisecond old serves again, so
  // that a solver that writes many short lines does not keep its watcher
  // busy.
  const std::lock_guard<std::mutex> hold(mutex_);
  bytes_count_[which] += size;
  if (count == 0) return;
  const double cpu = meter_.cpu(std::chrono::milliseconds(1)).total();
  const LineTime at{cpu, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(), stream};
  const std::uint64_t timed = std::min<std::uint64_t>(count, MOST_LINES_TIMED - timed_[which]);
  lines_.insert(lines_.end(), timed, at);
  timed_[which] += timed;
  untimed_[which] += count - timed;
}

void LineLog::fill(WatchEnd& w) {
  const std::lock_guard<std::mutex> hold(mutex_);
  w.lines = std::move(lines_);
  w.lines_untimed = untimed_[0];
  w.error_lines_untimed = untimed_[1];
  w.out_bytes = bytes_count_[0];
  w.err_bytes = bytes_count_[1];
}

}  // namespace platform
