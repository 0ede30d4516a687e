// A cgroup made for one watch, beside this process's own in a hierarchy
// (the unified one, or one of v1's by its controller): made, joined, its
// files read and written, its processes listed and killed, and removed
// once they have all been waited for. The cgroup counts of the watcher
// (count_cgroup2_linux.cpp, count_cgroup1_linux.cpp) are made of it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/task_clock_linux.h"
#include "platform/watch.h"
#include "platform/watch_linux.h"

namespace platform {

class CgroupDir {
 public:
  // The directory a cgroup for this watch would be made in, of the unified
  // hierarchy (an empty `controller`) or of v1's of `controller`, where
  // this process can tell it.
  static std::optional<std::string> parent(const std::string& controller);
  // Makes one named kovel-run-PID in the unified hierarchy (an empty
  // `controller`) or in v1's hierarchy of `controller`; nothing, with the
  // reason in `why`, where it cannot be.
  static std::optional<CgroupDir> make(const std::string& controller, PassedOver& why);

  CgroupDir(CgroupDir&& other) noexcept
      : dir_(std::move(other.dir_)), name_(std::move(other.name_)), controller_(std::move(other.controller_)) {
    other.dir_.clear();
  }
  CgroupDir& operator=(CgroupDir&&) = delete;
  CgroupDir(const CgroupDir&) = delete;
  ~CgroupDir();

  const std::string& path() const { return dir_; }
  std::string read(const char* file) const;
  bool write(const char* file, const std::string& text) const;
  // Moves a process into it; false with errno set where it cannot.
  bool join(pid_t pid) const { return write("cgroup.procs", std::to_string(pid)); }
  std::vector<std::int64_t> members() const;
  // Kills every process in it at once, where the system can (v2, Linux
  // 5.14).
  bool kill_all() const { return write("cgroup.kill", "1"); }
  // Whether a process is in it, by its /proc/PID/cgroup.
  bool holds(pid_t pid) const;

 private:
  CgroupDir(std::string dir, std::string name, std::string controller)
      : dir_(std::move(dir)), name_(std::move(name)), controller_(std::move(controller)) {}
  std::string dir_;
  std::string name_;        // its path within its hierarchy
  std::string controller_;  // of its v1 hierarchy; empty for v2
};

// What the cgroup counts share: the processes are the cgroup's, their
// memory the sum of theirs, and ending them all the cgroup's kill where it
// has one. A process that moves itself out of the cgroup (which root may)
// is still this process's descendant: walks of the tree find it, and it
// is ended with the tree; from then on, where a task clock could be opened
// beside the cgroup, the larger of the two counts holds, so that its time
// is counted too.
class CgroupCount : public LinuxCount {
 public:
  std::vector<std::int64_t> processes() override;
  bool walks() const override { return false; }
  const CgroupDir* counted_in() const override { return &dir_; }
  void signal_all(int signal) override;
  void kill_all() override;
  std::optional<Checked> checked() const override;

 protected:
  CgroupCount(CgroupDir dir, pid_t root, const WatchLimits& limits, std::optional<TaskClock> clock);
  std::vector<std::int64_t> last_found() const override { return members_; }
  // The cgroup's time read now, or the task clock's where it read more; a
  // time that only grows.
  CpuTime held(CpuTime now);

  CgroupDir dir_;
  std::optional<TaskClock> clock_;
  std::vector<std::int64_t> members_;
  CpuTime last_;
  double more_ = 0;

 private:
  // The tree's processes outside the cgroup, walked for at most every
  // tenth of a second.
  void find_escaped();
  TreeWalk walk_;
  std::chrono::steady_clock::time_point walked_{};
  std::set<std::int64_t> escaped_;
};

// The cgroup's way made, the command's process moved into it, a task clock
// opened beside it where one can be: nothing, with the reason in `why`,
// where it cannot be had. `tells_time` says whether its files tell CPU
// time.
std::optional<CgroupDir> cgroup_for(const std::string& controller, pid_t root, bool (*tells_time)(const CgroupDir&),
                                    PassedOver& why);

}  // namespace platform
