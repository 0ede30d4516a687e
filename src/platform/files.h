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

// The descriptor of standard input.
inline constexpr int STDIN_DESCRIPTOR = 0;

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

// Reads a whole file of at most `limit` bytes. Refuses a larger file
// without reading it whole.
struct FileText {
  std::optional<std::string> text;
  std::string error;  // when text is empty
  FileId id;          // of the file read
};
FileText readbounded(const std::string& path, std::size_t limit);

// As readbounded, for a regular file only: a FIFO, device or socket is
// refused without being waited on.
FileText readregular(const std::string& path, std::size_t limit);
