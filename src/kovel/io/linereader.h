// Reads lines from a descriptor in bounded memory: a line longer than the
// limit is skipped to its end instead of being held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class LineReader {
 public:
  enum class Status {
    Line,     // a line, without its line end, in `line`
    TooLong,  // a line over the limit: its first bytes in `line`, its length in `length`
    End,      // end of input
    Failed,   // a read error; errno in `error`
  };

  LineReader(int fd, std::size_t limit) : fd_(fd), limit_(limit) {}

  // The next line. Reads only when the lines already read are used up.
  Status next(std::string& line, std::uint64_t& length);

  int error() const { return error_; }

 private:
  bool fill();  // false at end of input or on an error

  int fd_;
  std::size_t limit_;
  char buf_[65536];
  std::size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
  int error_ = 0;
};
