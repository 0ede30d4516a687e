// The count of a task clock (task_clock_linux.h), with the process tree for
// the tree's processes, their memory, and the part of the time that was
// the system's: the larger of the two counts holds, and the time the tree
// missed is counted as user time.
#include <memory>

#include "platform/task_clock_linux.h"
#include "platform/watch_linux.h"

namespace platform {

namespace {

class TaskClockCount : public TreeCount {
 public:
  TaskClockCount(pid_t root, const WatchLimits& limits, TaskClock clock)
      : TreeCount(root, limits.memory_bytes), clock_(std::move(clock)) {}

  Accounting way() const override { return Accounting::TaskClock; }

  CpuTime cpu() override {
    CpuTime tree = TreeCount::cpu();
    const double clock = clock_.seconds();
    if (clock > tree.total()) tree.user = clock - tree.system;
    if (tree.total() >= last_.total()) last_ = tree;
    return last_;
  }

 private:
  TaskClock clock_;
  CpuTime last_;
};

}  // namespace

std::unique_ptr<LinuxCount> make_task_clock_count(const WatchLimits& limits, pid_t root, PassedOver& why) {
  int error = 0;
  std::optional<TaskClock> clock = TaskClock::open(root, error);
  if (!clock) {
    why.why = PassedOver::Why::Refused;
    why.error = error;
    return nullptr;
  }
  return std::make_unique<TaskClockCount>(root, limits, std::move(*clock));
}

}  // namespace platform
