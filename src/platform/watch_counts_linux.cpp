// The ways of counting a watched tree on Linux, and the choice between
// them: each way is a file of its own (count_*_linux.cpp) and a line of
// WAYS.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "platform/memory_hold_linux.h"
#include "platform/watch_linux.h"

namespace platform {

// Each way's maker: the count of `root`'s tree, or nothing, with the
// reason in `why`, where this way cannot be had.
using MakeCount = std::unique_ptr<LinuxCount> (*)(const WatchLimits& limits, pid_t root, PassedOver& why);
std::unique_ptr<LinuxCount> make_cgroup2_count(const WatchLimits& limits, pid_t root, PassedOver& why);
std::unique_ptr<LinuxCount> make_cgroup1_count(const WatchLimits& limits, pid_t root, PassedOver& why);
std::unique_ptr<LinuxCount> make_task_clock_count(const WatchLimits& limits, pid_t root, PassedOver& why);
std::unique_ptr<LinuxCount> make_tree_count(const WatchLimits& limits, pid_t root, PassedOver& why);

namespace {

struct Way {
  Accounting way;
  MakeCount make;
};

// The ways in the order they are tried: the first that can be had counts.
constexpr Way WAYS[] = {
    {Accounting::Cgroup, make_cgroup2_count},
    {Accounting::CgroupV1, make_cgroup1_count},
    {Accounting::TaskClock, make_task_clock_count},
    {Accounting::ProcessTree, make_tree_count},
};

// Whether the limits let a way be tried: by default only those that see
// every process of the tree.
bool allowed(WatchLimits::Ways ways, Accounting way) {
  using Ways = WatchLimits::Ways;
  switch (ways) {
    case Ways::Any: return way != Accounting::ProcessTree;
    case Ways::NoCgroup: return way == Accounting::TaskClock || way == Accounting::ProcessTree;
    case Ways::CgroupV1Only: return way == Accounting::CgroupV1 || way == Accounting::ProcessTree;
    case Ways::ProcessTreeOnly: return way == Accounting::ProcessTree;
  }
  return false;
}

}  // namespace

std::unique_ptr<LinuxCount> count_for(const WatchLimits& limits, pid_t root, std::vector<PassedOver>& passed_over) {
  if (limits.ways == WatchLimits::Ways::NoCgroup || limits.ways == WatchLimits::Ways::ProcessTreeOnly)
    passed_over.push_back({Accounting::Cgroup, PassedOver::Why::NotAsked, 0, {}});
  for (const Way& w : WAYS) {
    if (!allowed(limits.ways, w.way)) continue;
    PassedOver why{w.way, PassedOver::Why::NotAsked, 0, {}};
    if (std::unique_ptr<LinuxCount> count = w.make(limits, root, why)) {
      // Without a cgroup, without one for the memory too.
      if (limits.ways == WatchLimits::Ways::Any || limits.ways == WatchLimits::Ways::CgroupV1Only)
        count->hold_memory(MemoryHold::make(limits.memory_bytes, root, count->cgroup()));
      return count;
    }
    passed_over.push_back(why);
  }
  return nullptr;
}

// Each process once: a shell that traps a signal runs its trap once for
// each it receives.
void LinuxCount::signal_all(int signal) {
  signal_each(signal, last_found());
}

void LinuxCount::signal_each(int signal, const std::vector<std::int64_t>& processes) const {
  kill(-root_, signal);
  const pid_t self = getpid();
  for (const std::int64_t p : processes)
    if (p != self && getpgid(static_cast<pid_t>(p)) != root_) kill(static_cast<pid_t>(p), signal);
}

LinuxCount::LinuxCount(pid_t root, std::optional<std::uint64_t> memory_limit)
    : root_(root), memory_limit_(memory_limit) {}

LinuxCount::~LinuxCount() = default;

void LinuxCount::hold_memory(std::optional<MemoryHold> hold) {
  if (hold) hold_ = std::make_unique<MemoryHold>(std::move(*hold));
}

std::optional<std::uint64_t> LinuxCount::memory() {
  const std::uint64_t now = hold_ ? hold_->current() : processes_memory_.read(last_found(), memory_limit_);
  peak_ = std::max(peak_, now);
  return now;
}

// The memory cgroup's own peak, where one holds the tree (a process's
// resident set counts pages the cgroup does not, the libraries another
// charged); else the most a reading saw, or that one of the children this
// process waited for held, whichever is more.
std::optional<std::uint64_t> LinuxCount::peak_memory() {
  if (hold_) return std::max(peak_, hold_->peak().value_or(0));
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  return std::max(peak_, static_cast<std::uint64_t>(children.ru_maxrss) * 1024);
}

std::vector<std::string> LinuxCount::cgroup_paths() const {
  std::vector<std::string> paths;
  if (const CgroupDir* d = counted_in()) paths.push_back(d->path());
  if (hold_ && hold_->made()) paths.push_back(hold_->made()->path());
  return paths;
}

bool LinuxCount::holds_memory() const { return hold_ && memory_limit_; }

bool LinuxCount::memory_limit_reached() { return hold_ && memory_limit_ && hold_->limit_reached(); }

}  // namespace platform
