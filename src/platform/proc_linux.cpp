#include "platform/proc_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"

namespace platform {

std::string read_small(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[4096];
  for (;;) {
    const long n = read_some(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > (1u << 20)) break;
  }
  close(fd);
  return text;
}

bool write_small(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = write_all(fd, text);
  const int e = errno;
  close(fd);
  errno = e;
  return done;
}

std::map<pid_t, StatTimes> descendants(pid_t root) {
  std::map<pid_t, StatTimes> all;
  if (DIR* d = opendir("/proc")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      const pid_t pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
      if (const auto t = parse_stat_times(read_small(std::string("/proc/") + e->d_name + "/stat"))) all[pid] = *t;
    }
    closedir(d);
  }
  std::map<pid_t, StatTimes> found;
  for (const auto& [pid, t] : all) {
    pid_t p = static_cast<pid_t>(t.parent);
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

std::uint64_t resident_bytes(pid_t pid) {
  const std::string statm = read_small("/proc/" + std::to_string(pid) + "/statm");
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(statm.c_str(), "%llu %llu", &size, &resident) != 2) return 0;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace platform
