// The count of a cgroup of the watch's own in v1's cpuacct hierarchy, where
// no v2 one can be made: its cpuacct counters count the time of every
// process in it, in nanoseconds.
#include <cerrno>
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
  Cgroup1Count(CgroupDir dir, pid_t root) : CgroupCount(std::move(dir), root) {}

  Accounting way() const override { return Accounting::CgroupV1; }

  CpuTime cpu() override {
    const auto c = cpuacct_time(dir_);
    return c ? held(*c) : last_;
  }
};

}  // namespace

std::unique_ptr<LinuxCount> make_cgroup1_count(pid_t root, PassedOver& why) {
  std::optional<CgroupDir> dir = CgroupDir::make("cpuacct", why);
  if (!dir) return nullptr;
  if (!cpuacct_time(*dir)) {
    why.why = PassedOver::Why::TellsNoTime;
    why.where = dir->path().substr(0, dir->path().rfind('/'));
    return nullptr;
  }
  if (!dir->join(root)) {
    why.why = PassedOver::Why::CannotJoin;
    why.error = errno;
    return nullptr;
  }
  return std::make_unique<Cgroup1Count>(std::move(*dir), root);
}

}  // namespace platform
