// The words for what the system reports: files that could not be read or
// written, and the system's own error texts. Every outside text that goes
// into them (a path, the system's description of an error) is escaped
// here, once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"

// A file's name as messages show it.
std::string shown_path(std::string_view path);

// The C library's description of an errno value, escaped.
std::string errno_text(int error);

// The system's description of an error code the platform layer handed
// back, escaped.
std::string system_reason(int code);

// Why an output file could not be written, e.g. "cannot write chart.svg:
// No space left on device".
std::string write_error_message(const platform::FileError& error);

// Why an existing file an output would replace is kept when it cannot be
// read: " exists and cannot be read (Permission denied), so it cannot be
// told from a report".
std::string unreadable_output_text(const platform::FileError& error);

// Why a report could not be read, without its name, e.g. "is a directory,
// not a report"; `limit` is the largest report read.
std::string read_error_message(const platform::FileError& error, std::size_t limit);
