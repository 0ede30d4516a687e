// The words for what the system reports: files that could not be read or
// written, and the system's own error texts. Every outside text that goes
// into them (a path, the system's description of an error) is escaped
// here, once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovel/io/made_file.h"
#include "platform/files.h"
#include "platform/watch.h"

// " (kovel COMMAND --help shows the usage)", for the command named or for
// kovel itself: where a usage error points to.
std::string help_hint(const std::optional<std::string>& command);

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

// Why an existing file that `file` would replace at `path` is kept, e.g.
// "--svg: notes.svg exists and is not a chart that kovel drew; name another
// file, or remove it first (kovel compare --help shows the usage)".
// `detail` is the input it is (IsInput) or the system's reason (Unreadable),
// both shown already.
std::string kept_file_message(const MadeFile& file, const std::string& path, Kept why,
                              const std::string& detail);

// Why a report could not be read, without its name, e.g. "is a directory,
// not a report"; `limit` is the largest report read.
std::string read_error_message(const platform::FileError& error, std::size_t limit, const char* what = "report");

// Why kovel run's watcher passed over the ways of counting it did not
// take, in words joined by "; ", e.g. "no cgroup v2 hierarchy is mounted;
// a cgroup cannot be made in /sys/fs/cgroup/cpuacct: Permission denied";
// empty where it passed over none.
std::string passed_over_text(const std::vector<platform::PassedOver>& passed_over);

// Why kovel run does not start a solver where no way of counting sees
// every process of its tree, and what to run instead.
std::string no_count_text(const std::vector<platform::PassedOver>& passed_over);
