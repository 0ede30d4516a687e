// The ways of counting a watched tree on Linux, and the choice between
// them: each way is a file of its own (count_*_linux.cpp) and a line of
// WAYS.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/watch_linux.h"

namespace platform {

// Each way's maker: the count of `root`'s tree, or nothing, with the
// reason in `why`, where this way cannot be had.
using MakeCount = std::unique_ptr<LinuxCount> (*)(pid_t root, PassedOver& why);
std::unique_ptr<LinuxCount> make_cgroup2_count(pid_t root, PassedOver& why);
std::unique_ptr<LinuxCount> make_cgroup1_count(pid_t root, PassedOver& why);
std::unique_ptr<LinuxCount> make_tree_count(pid_t root, PassedOver& why);

namespace {

struct Way {
  Accounting way;
  MakeCount make;
};

// The ways in the order they are tried: the first that can be had counts.
constexpr Way WAYS[] = {
    {Accounting::Cgroup, make_cgroup2_count},
    {Accounting::CgroupV1, make_cgroup1_count},
    {Accounting::ProcessTree, make_tree_count},
};

// Whether the limits let a way be tried.
bool allowed(const WatchLimits& limits, Accounting way) {
  switch (limits.cgroups) {
    case WatchLimits::Cgroups::Any: return true;
    case WatchLimits::Cgroups::V1Only: return way != Accounting::Cgroup;
    case WatchLimits::Cgroups::None: return way == Accounting::ProcessTree;
  }
  return true;
}

}  // namespace

std::unique_ptr<LinuxCount> count_for(const WatchLimits& limits, pid_t root, std::vector<PassedOver>& passed_over) {
  if (limits.cgroups == WatchLimits::Cgroups::None)
    passed_over.push_back({Accounting::Cgroup, PassedOver::Why::NotAsked, 0, {}});
  for (const Way& w : WAYS) {
    if (!allowed(limits, w.way)) continue;
    PassedOver why{w.way, PassedOver::Why::NotAsked, 0, {}};
    if (std::unique_ptr<LinuxCount> count = w.make(root, why)) return count;
    passed_over.push_back(why);
  }
  return nullptr;
}

void LinuxCount::signal_all(int signal) {
  kill(-root_, signal);
  const pid_t self = getpid();
  for (const std::int64_t p : last_found())
    if (p != self) kill(static_cast<pid_t>(p), signal);
}

std::uint64_t LinuxCount::children_peak_memory() {
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  return static_cast<std::uint64_t>(children.ru_maxrss) * 1024;
}

}  // namespace platform
