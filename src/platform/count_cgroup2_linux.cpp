// The count of a cgroup v2 of the watch's own: every process of the tree
// is in it, and its cpu.stat counts their time, those that ended too.
#include <memory>

#include "platform/cgroup_linux.h"
#include "platform/procfs.h"

namespace platform {

namespace {

class Cgroup2Count : public CgroupCount {
 public:
  Cgroup2Count(CgroupDir dir, pid_t root, const WatchLimits& limits, std::optional<TaskClock> clock)
      : CgroupCount(std::move(dir), root, limits, std::move(clock)), delegated_(in_delegated_scope()) {}

  Accounting way() const override { return delegated_ ? Accounting::DelegatedCgroup : Accounting::Cgroup; }
  const CgroupDir* cgroup() const override { return &dir_; }

  CpuTime cpu() override {
    const auto c = parse_cgroup_cpu(dir_.read("cpu.stat"));
    return held(c ? CpuTime{double(c->user_usec) / 1e6, double(c->system_usec) / 1e6} : last_);
  }

 private:
  const bool delegated_;
};

bool tells_time(const CgroupDir& dir) { return parse_cgroup_cpu(dir.read("cpu.stat")).has_value(); }

}  // namespace

std::unique_ptr<LinuxCount> make_cgroup2_count(const WatchLimits& limits, pid_t root, PassedOver& why) {
  std::optional<CgroupDir> dir = cgroup_for("", root, tells_time, why);
  if (!dir) return nullptr;
  int error = 0;
  return std::make_unique<Cgroup2Count>(std::move(*dir), root, limits, TaskClock::open(root, error));
}

}  // namespace platform
