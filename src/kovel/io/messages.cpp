#include "kovel/io/messages.h"

#include <cstring>

#include "kovel/text/escape.h"
#include "platform/cpuclock.h"

using platform::FileError;

std::string shown_path(std::string_view path) { return printable(path, Shown::Utf8); }

std::string errno_text(int error) { return printable(std::strerror(error), Shown::Utf8); }

std::string system_reason(int code) {
  return printable(platform::system_error_text(code), Shown::Utf8);
}

std::string write_error_message(const FileError& error) {
  const std::string path = shown_path(error.path);
  switch (error.kind) {
    case FileError::Kind::EmptyName: return "the output file name is empty";
    case FileError::Kind::NamesDirectory: return path + " names a directory, not a file";
    case FileError::Kind::IsDirectory: return path + " is a directory";
    case FileError::Kind::CannotFollow:
      return "cannot follow " + path + ": " + system_reason(error.code);
    case FileError::Kind::CannotCreate:
      return "cannot create a file in " + shown_path(error.directory) + " for " + path + ": " +
             system_reason(error.code);
    default: return "cannot write " + path + ": " + system_reason(error.code);
  }
}

namespace {

const char* special_name(platform::SpecialFile special) {
  switch (special) {
    case platform::SpecialFile::Fifo: return "a FIFO";
    case platform::SpecialFile::CharacterDevice: return "a character device";
    case platform::SpecialFile::BlockDevice: return "a block device";
    case platform::SpecialFile::Socket: return "a socket";
    case platform::SpecialFile::Pipe: return "a pipe";
    case platform::SpecialFile::Device: return "a device";
    case platform::SpecialFile::Other: break;
  }
  return "not a regular file";
}

}  // namespace

std::string unreadable_output_text(const FileError& error) {
  return " exists and cannot be read (" + system_reason(error.code) + "), so it cannot be told from a report";
}

std::string read_error_message(const FileError& error, std::size_t limit) {
  const std::string most = " (" + std::to_string(limit) + " bytes at most)";
  switch (error.kind) {
    case FileError::Kind::CannotOpen: return "cannot open: " + system_reason(error.code);
    case FileError::Kind::CannotRead: return "cannot read: " + system_reason(error.code);
    case FileError::Kind::IsDirectory: return "is a directory, not a report";
    case FileError::Kind::NotRegular:
      if (error.special == platform::SpecialFile::Other) return "is not a regular file; not read";
      return std::string("is ") + special_name(error.special) + ", not a regular file; not read";
    case FileError::Kind::TooLarge:
      return "is " + std::to_string(error.size) + " bytes, larger than any report" + most +
             "; not read";
    case FileError::Kind::GrewTooLarge: return "is larger than any report" + most + "; not read further";
    default: return write_error_message(error);
  }
}
