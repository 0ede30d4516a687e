// What the watcher reads of Linux's own files: small files of /proc and of
// a cgroup read whole, and the processes descended from one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/procfs.h"

namespace platform {

// A small file of the system's (/proc, a cgroup's), read whole; empty when
// it cannot be read.
std::string read_small(const std::string& path);

// Writes a short text into a file of the system's (a cgroup's); false,
// with errno set, where it cannot.
bool write_small(const std::string& path, const std::string& text);

// Every process whose line of parents leads to `root`, with what /proc
// says of each: those running, and those ended but not yet waited for
// (their state 'Z'), whose time is in no parent's count yet.
std::map<pid_t, StatTimes> descendants(pid_t root);

// The resident memory of a process, in bytes.
std::uint64_t resident_bytes(pid_t pid);

}  // namespace platform
