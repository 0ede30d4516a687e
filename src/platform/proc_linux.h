// What the watcher reads of Linux's own files: small files of /proc and of
// a cgroup read whole, and the processes descended from one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/procfs.h"

namespace platform {

// What a descriptor gives until its end (or an error), at most a little
// beyond `most` bytes.
std::string read_to_end(int fd, std::size_t most);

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

// The same, walked again and again at little cost: a process found to
// descend from another line cannot come to descend from `root` (an orphan
// goes to its nearest reaper above it), so a walk reads only the
// processes it has not seen and those of the tree; every FULL_EVERY walks,
// and where asked, it reads every process, so that a process number used
// again by a new process is read again.
class TreeWalk {
 public:
  explicit TreeWalk(pid_t root) : root_(root) {}
  std::map<pid_t, StatTimes> walk(bool full);

  static constexpr int FULL_EVERY = 16;

 private:
  const pid_t root_;
  std::set<pid_t> foreign_;
  int walks_ = 0;
};

// The resident memory of a process, in bytes.
std::uint64_t resident_bytes(pid_t pid);

// The memory of a set of processes: the sum of their resident sets, read
// cheaply; where that passes a limit, the sum of their proportional set
// sizes, each page they share counted once in all (reading it walks their
// page tables, 26 ms for a gigabyte here), read again no sooner than keeps
// its reading within 1 % of a CPU.
class ProcessMemory {
 public:
  std::uint64_t read(const std::vector<std::int64_t>& pids, std::optional<std::uint64_t> limit);

 private:
  std::chrono::steady_clock::time_point next_{};
  std::uint64_t proportional_ = 0;
};

}  // namespace platform
