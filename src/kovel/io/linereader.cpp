/*
 * Cuts a descriptor's bytes into lines, with next() scanning a fixed buffer that fill() refills
 * once it is used up.
 */
#include "kovel/io/linereader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

bool LineReader::fill() {
  // Once the input has ended or failed, the descriptor is not read again.
  if (ended_) return false;
  const long n = platform::read_some(fd_, buf_, sizeof buf_);
  if (n > 0) {
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    return true;
  }
  if (n < 0) error_ = errno;
  ended_ = true;
  return false;
}

LineReader::Status LineReader::next(std::string& line, std::uint64_t& length) {
  line.clear();
  length = 0;
  bool started = false;
  for (;;) {
    if (pos_ == len_ && !fill()) {
      // An error wins over a line already begun: its partial text is not returned as a line.
      if (error_ != 0) return Status::Failed;
      // A last line without a line end still counts.
      if (!started) return Status::End;
      return length > limit_ ? Status::TooLong : Status::Line;
    }
    started = true;
    const char* from = buf_ + pos_;
    const auto* nl = static_cast<const char*>(std::memchr(from, '\n', len_ - pos_));
    const std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - from) : len_ - pos_;
    // Keep at most one byte beyond the limit, enough to tell a long line.
    if (line.size() <= limit_) line.append(from, std::min(take, limit_ + 1 - line.size()));
    // Counts the bytes not kept as well: with a limit of 1024, a line of 3000 leaves 1025 in
    // `line` and 3000 here.
    length += take;
    pos_ += take;
    if (nl != nullptr) {
      pos_++;
      return length > limit_ ? Status::TooLong : Status::Line;
    }
  }
}
