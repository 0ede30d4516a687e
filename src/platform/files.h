// Files as kovel reads and writes them: reports read whole within a bound,
// the identity that makes two names one file, and output files replaced
// whole or not at all. Each system has its side (files_posix.cpp,
// files_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The descriptors of standard input and output.
inline constexpr int STDIN_DESCRIPTOR = 0;
inline constexpr int STDOUT_DESCRIPTOR = 1;

// Reads at most `size` bytes from a descriptor, retrying after
// interruptions: the count read, 0 at the end, or -1 with errno set.
long readsome(int fd, char* buffer, std::size_t size);

// Writes all of `data` to a descriptor, retrying after interruptions.
bool writefd(int fd, std::string_view data);

// Checks, without leaving anything behind, that a file can be created next
// to `path`, so that a long run does not end in a file it cannot write.
std::optional<std::string> probewritable(const std::string& path);

// Writes `content` to a temporary file in the same directory, flushes it to
// the disk and renames it onto `path`. On any failure the temporary file is
// removed, an existing file at `path` is left as it was, and the reason is
// returned.
std::optional<std::string> writewhole(const std::string& path, std::string_view content);

// What makes two names one file.
struct FileId {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};

// The file a path names, its links followed; nothing when there is none.
std::optional<FileId> fileid(const std::string& path);

// A whole file's text, or why it was not read.
struct FileText {
  std::optional<std::string> text;
  std::string error;  // when text is empty
  FileId id;          // of the file read
};

// Reads a whole file of at most `limit` bytes, refusing a larger file
// without reading it whole. With `regularonly`, only a regular file is
// read: a FIFO, device or socket is refused without being waited on.
FileText readfile(const std::string& path, std::size_t limit, bool regularonly);

inline FileText readbounded(const std::string& path, std::size_t limit) {
  return readfile(path, limit, false);
}

inline FileText readregular(const std::string& path, std::size_t limit) {
  return readfile(path, limit, true);
}

// Why a file larger than `limit` was not read: its size was known before
// reading, or it grew beyond the limit while being read.
inline std::string oversizetext(std::uint64_t size, std::size_t limit) {
  return "is " + std::to_string(size) + " bytes, larger than any report (" +
         std::to_string(limit) + " bytes at most); not read";
}
inline std::string overlimittext(std::size_t limit) {
  return "is larger than any report (" + std::to_string(limit) +
         " bytes at most); not read further";
}
