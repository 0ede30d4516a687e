// The count of a cgroup v2 of the watch's own: every process of the tree
// is in it, and its cpu.stat counts their time, those that ended too.
#include <cerrno>
#include <memory>

#include "platform/cgroup_linux.h"
#include "platform/procfs.h"

namespace platform {

namespace {

class Cgroup2Count : public CgroupCount {
 public:
  Cgroup2Count(CgroupDir dir, pid_t root) : CgroupCount(std::move(dir), root) {}

  Accounting way() const override { return Accounting::Cgroup; }

  CpuTime cpu() override {
    const auto c = parse_cgroup_cpu(dir_.read("cpu.stat"));
    if (!c) return last_;
    return held({double(c->user_usec) / 1e6, double(c->system_usec) / 1e6});
  }
};

}  // namespace

std::unique_ptr<LinuxCount> make_cgroup2_count(pid_t root, PassedOver& why) {
  std::optional<CgroupDir> dir = CgroupDir::make("", why);
  if (!dir) return nullptr;
  if (!parse_cgroup_cpu(dir->read("cpu.stat"))) {
    why.why = PassedOver::Why::TellsNoTime;
    why.where = dir->path().substr(0, dir->path().rfind('/'));
    return nullptr;
  }
  if (!dir->join(root)) {
    why.why = PassedOver::Why::CannotJoin;
    why.error = errno;
    return nullptr;
  }
  return std::make_unique<Cgroup2Count>(std::move(*dir), root);
}

}  // namespace platform
