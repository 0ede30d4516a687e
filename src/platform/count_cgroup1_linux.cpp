// The count of a cgroup of the watch's own in v1's cpuacct hierarchy, where
// no v2 one can be made: its cpuacct counters count the time of every
// process in it, in nanoseconds.
#include <cstdio>
#include <memory>

#include "platform/cgroup_linux.h"

namespace platform {

namespace {

std::optional<CpuTime> cpuacct_time(const CgroupDir& dir) {
  unsigned long long user = 0, system = 0;
  if (std::sscanf(dir.read("cpuacct.usage_user").c_str(), "%llu", &user) != 1 ||
      std::sscanf(dir.read("cpuacct.usage_sys").c_str(), "%llu", &system) != 1)
    return std::nullopt;
  return CpuTime{double(user) / 1e9, double(system) / 1e9};
}

class Cgroup1Count : public CgroupCount {
 public:
  Cgroup1Count(CgroupDir dir, pid_t root, const WatchLimits& limits, std::optional<TaskClock> clock)
      : CgroupCount(std::move(dir), root, limits, std::move(clock)) {}

  Accounting way() const override { return Accounting::CgroupV1; }

  CpuTime cpu() override { return held(cpuacct_time(dir_).value_or(last_)); }
};

bool tells_time(const CgroupDir& dir) { return cpuacct_time(dir).has_value(); }

}  // namespace

std::unique_ptr<LinuxCount> make_cgroup1_count(const WatchLimits& limits, pid_t root, PassedOver& why) {
  std::optional<CgroupDir> dir = cgroup_for("cpuacct", root, tells_time, why);
  if (!dir) return nullptr;
  int error = 0;
  return std::make_unique<Cgroup1Count>(std::move(*dir), root, limits, TaskClock::open(root, error));
}

}  // namespace platform
