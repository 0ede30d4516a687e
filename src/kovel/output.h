// Where kovel's text goes: standard output with its errors caught,
// messages on standard error, and files written whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr int EXIT_FAILED = 1;   // a failure, reported on standard error
inline constexpr int EXIT_USAGE = 2;    // a usage error
inline constexpr int EXIT_WARNED = 3;   // calibrate --strict with warnings

// Writes one message line "kovel: <message>" on standard error. The
// message must already be safe to print.
void complain(std::string_view message);

// Writes all of `data` to a descriptor, retrying after interruptions.
bool writefd(int fd, std::string_view data);

// Writes to standard output and flushes. Returns false after reporting the
// failure on standard error; every later call then fails quietly.
bool writeout(std::string_view text);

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
