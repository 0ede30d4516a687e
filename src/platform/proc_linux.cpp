/*
 * Reads and writes small kernel files through descriptors, and finds the descendants of a process
 * in /proc. A snapshot maps pids to their parsed stat times, and a climb through the parents in
 * that snapshot picks out those below one root. TreeWalk keeps the pids found outside its tree
 * from call to call; ProcessMemory keeps its last costly sum and the time from which it may be
 * taken again, so one object serves one set of processes.
 */
#include "platform/proc_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"

namespace platform {

std::string read_to_end(int fd, std::size_t most) {
  std::string text;
  char buf[4096];
  for (;;) {
    const long n = read_some(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Checked after the append, so the text may pass `most` by part of one buffer before the loop
    // ends.
    if (text.size() > most) break;
  }
  return text;
}

std::string read_small(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text = read_to_end(fd, 1u << 20);
  close(fd);
  return text;
}

bool write_small(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = write_all(fd, text);
  // close may change errno, and the caller is to see the one write_all left.
  const int e = errno;
  close(fd);
  errno = e;
  return done;
}

namespace {

// What /proc says of every process but those of `skip`; the numbers of
// all the processes it lists in `listed`.
std::map<pid_t, StatTimes> read_processes(const std::set<pid_t>& skip, std::set<pid_t>& listed) {
  std::map<pid_t, StatTimes> all;
  if (DIR* d = opendir("/proc")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      const pid_t pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
      // Listed before its stat is read: a process that ends in between is in `listed` but not in
      // the result.
      listed.insert(pid);
      if (skip.count(pid) != 0) continue;
      if (const auto t = parse_stat_times(read_small(std::string("/proc/") + e->d_name + "/stat"))) all[pid] = *t;
    }
    closedir(d);
  }
  return all;
}

// Those of `all` whose line of parents, within `all`, leads to `root`.
std::map<pid_t, StatTimes> descending(const std::map<pid_t, StatTimes>& all, pid_t root) {
  std::map<pid_t, StatTimes> found;
  for (const auto& [pid, t] : all) {
    pid_t p = static_cast<pid_t>(t.parent);
    // The climb starts at the parent, so root is not its own descendant. The stats are read at
    // different moments, and the depth bound ends a circle that reused numbers could form.
    for (int depth = 0; p > 1 && depth < 4096; depth++) {
      if (p == root) {
        found[pid] = t;
        break;
      }
      const auto up = all.find(p);
      if (up == all.end()) break;
      p = static_cast<pid_t>(up->second.parent);
    }
  }
  return found;
}

}  // namespace

std::map<pid_t, StatTimes> descendants(pid_t root) {
  std::set<pid_t> listed;
  return descending(read_processes({}, listed), root);
}

std::map<pid_t, StatTimes> TreeWalk::walk(bool full) {
  // A full walk does not advance walks_; of the other calls, the 16th clears foreign_.
  if (full || ++walks_ % FULL_EVERY == 0) foreign_.clear();
  std::set<pid_t> listed;
  const std::map<pid_t, StatTimes> all = read_processes(foreign_, listed);
  std::map<pid_t, StatTimes> found = descending(all, root_);
  // What is no longer listed has ended; what was read and is not the
  // tree's is another's.
  std::set<pid_t> foreign;
  for (const pid_t p : foreign_)
    if (listed.count(p) != 0) foreign.insert(p);
  // root itself lands here too and is skipped next time; descending still matches it by number
  // before looking it up.
  for (const auto& [pid, t] : all)
    if (found.count(pid) == 0) foreign.insert(pid);
  foreign_ = std::move(foreign);
  return found;
}

std::uint64_t ProcessMemory::read(const std::vector<std::int64_t>& pids, std::optional<std::uint64_t> limit) {
  std::uint64_t resident = 0;
  for (const std::int64_t p : pids) resident += resident_bytes(static_cast<pid_t>(p));
  if (!limit || resident <= *limit) return resident;
  const auto start = std::chrono::steady_clock::now();
  if (start < next_) return proportional_;
  std::uint64_t sum = 0;
  for (const std::int64_t p : pids)
    sum += parse_pss(read_small("/proc/" + std::to_string(p) + "/smaps_rollup")).value_or(0);
  const auto now = std::chrono::steady_clock::now();
  // A reading of 26 ms puts the next one 2574 ms after its end: 26 ms in 2600, or 1 %.
  next_ = now + 99 * (now - start);
  return proportional_ = sum;
}

std::uint64_t resident_bytes(pid_t pid) {
  const std::string statm = read_small("/proc/" + std::to_string(pid) + "/statm");
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(statm.c_str(), "%llu %llu", &size, &resident) != 2) return 0;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace platform
