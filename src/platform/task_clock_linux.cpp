/*
 * Measures a process tree's CPU time with an inherited perf event and takes off the share lost to
 * steal. open gets the counter from the kernel, and the constructor notes the steal and total
 * ticks of that moment. seconds reads the counter and scales it by one minus steal_share, which
 * compares newer ticks with those noted.
 */
#include "platform/task_clock_linux.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>

#include "platform/proc_linux.h"
#include "platform/procfs.h"

namespace platform {

std::optional<TaskClock> TaskClock::open(pid_t pid, int& error) {
  perf_event_attr attr;
  std::memset(&attr, 0, sizeof attr);
  attr.size = sizeof attr;
  attr.type = PERF_TYPE_SOFTWARE;
  attr.config = PERF_COUNT_SW_TASK_CLOCK;
  attr.disabled = 1;
  attr.enable_on_exec = 1;
  attr.inherit = 1;
  // What a user who is not root may ask for.
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  // The two -1 arguments mean whichever CPU the process runs on and no event group.
  const long fd = syscall(SYS_perf_event_open, &attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  return TaskClock(static_cast<int>(fd));
}

namespace {

// All CPUs' steal and whole time, in clock ticks, from /proc/stat.
std::pair<std::uint64_t, std::uint64_t> steal_and_total() {
  const std::string stat = read_small("/proc/stat");
  const auto steal = parse_steal(stat);
  const auto ticks = parse_cpu_ticks(stat);
  if (!steal || !ticks) return {0, 0};
  return {*steal, ticks->total};
}

}  // namespace

TaskClock::TaskClock(int fd) : fd_(fd) { std::tie(steal_at_open_, total_at_open_) = steal_and_total(); }

TaskClock::TaskClock(TaskClock&& other) noexcept
    : fd_(other.fd_), steal_at_open_(other.steal_at_open_), total_at_open_(other.total_at_open_),
      share_(other.share_), share_read_(other.share_read_) {
  // The descriptor has one owner: -1 keeps the moved-from object's destructor from closing it.
  other.fd_ = -1;
}

TaskClock::~TaskClock() {
  if (fd_ >= 0) close(fd_);
}

double TaskClock::steal_share() {
  const auto now = std::chrono::steady_clock::now();
  if (now - share_read_ < std::chrono::milliseconds(100)) return share_;
  share_read_ = now;
  const auto [steal, total] = steal_and_total();
  // Ticks that have not advanced, or the zeros of a failed read, leave the last share standing.
  // With 50 of 1000 ticks stolen since opening, the share is 0.05, and 10 counted seconds become
  // 9.5.
  if (total > total_at_open_ && steal >= steal_at_open_)
    share_ = std::clamp(double(steal - steal_at_open_) / double(total - total_at_open_), 0.0, 1.0);
  return share_;
}

double TaskClock::seconds() {
  std::uint64_t ns = 0;
  if (read(fd_, &ns, sizeof ns) != static_cast<ssize_t>(sizeof ns)) return 0;
  return double(ns) / 1e9 * (1 - steal_share());
}

}  // namespace platform
