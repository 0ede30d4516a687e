// The count of the process tree as /proc shows it.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/proc_linux.h"
#include "platform/watch_linux.h"

namespace platform {

namespace {

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

}  // namespace

TreeCount::TreeCount(pid_t root, std::optional<std::uint64_t> memory_limit)
    : LinuxCount(root, memory_limit), ticks_(double(sysconf(_SC_CLK_TCK))), walk_(getpid()) {
  // This process's earlier children are no part of this command's time.
  getrusage(RUSAGE_CHILDREN, &before_);
}

CpuTime TreeCount::cpu() {
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  CpuTime now{seconds_of(children.ru_utime) - seconds_of(before_.ru_utime),
              seconds_of(children.ru_stime) - seconds_of(before_.ru_stime)};
  // The processes found at the last walk, read anew; one that has since
  // ended and been waited for is in this process's own count.
  for (auto it = found_.begin(); it != found_.end();) {
    const auto fresh = parse_stat_times(read_small("/proc/" + std::to_string(it->first) + "/stat"));
    if (!fresh || fresh->parent != it->second.parent) {
      it = found_.erase(it);
      continue;
    }
    now.user += double(fresh->user + fresh->children_user) / ticks_;
    now.system += double(fresh->system + fresh->children_system) / ticks_;
    (it++)->second = *fresh;
  }
  // A time that only grows is never read lower than before: a process
  // that ended between two readings, waited for by one that this process
  // could not count, leaves the readings without leaving the time spent.
  if (now.total() >= last_.total()) last_ = now;
  return last_;
}

std::vector<std::int64_t> TreeCount::processes() {
  found_ = walk_.walk(false);
  return last_found();
}

void TreeCount::signal_all(int signal) {
  found_ = walk_.walk(true);
  LinuxCount::signal_all(signal);
}

std::vector<std::int64_t> TreeCount::last_found() const {
  std::vector<std::int64_t> running;
  for (const auto& [pid, t] : found_)
    if (t.state != 'Z' && t.state != 'X') running.push_back(pid);
  return running;
}

std::unique_ptr<LinuxCount> make_tree_count(const WatchLimits& limits, pid_t root, PassedOver&) {
  return std::make_unique<TreeCount>(root, limits.memory_bytes);
}

}  // namespace platform
