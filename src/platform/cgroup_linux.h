// A cgroup made for one watch, beside this process's own in a hierarchy
// (the unified one, or one of v1's by its controller): made, joined, its
// files read and written, its processes listed and killed, and removed
// once they have all been waited for. The cgroup counts of the watcher
// (count_cgroup2_linux.cpp, count_cgroup1_linux.cpp) are made of it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/watch.h"
#include "platform/watch_linux.h"

namespace platform {

class CgroupDir {
 public:
  // Makes one named kovel-run-PID in the unified hierarchy (an empty
  // `controller`) or in v1's hierarchy of `controller`; nothing, with the
  // reason in `why`, where it cannot be.
  static std::optional<CgroupDir> make(const std::string& controller, PassedOver& why);

  CgroupDir(CgroupDir&& other) noexcept : dir_(std::move(other.dir_)) { other.dir_.clear(); }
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

 private:
  explicit CgroupDir(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
};

// What the cgroup counts share: the processes are the cgroup's, their
// memory the sum of theirs, and ending them all the cgroup's kill where it
// has one.
class CgroupCount : public LinuxCount {
 public:
  std::vector<std::int64_t> processes() override;
  std::optional<std::uint64_t> memory() override;
  std::optional<std::uint64_t> peak_memory() override;
  void kill_all() override;

 protected:
  CgroupCount(CgroupDir dir, pid_t root) : LinuxCount(root), dir_(std::move(dir)) {}
  std::vector<std::int64_t> last_found() const override { return members_; }
  // A CPU time that only grows.
  CpuTime held(CpuTime now);

  CgroupDir dir_;
  std::vector<std::int64_t> members_;
  std::uint64_t peak_ = 0;
  CpuTime last_;
};

}  // namespace platform
