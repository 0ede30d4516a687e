// A memory cgroup that holds a watched tree to its memory limit: the
// kernel itself keeps the tree's memory (as the cgroup counts it: what its
// processes hold, and the file cache they caused) within the limit, with
// no swap to go to, and ends a process of it for want of memory rather
// than let it pass, however fast it grows. It is the tree's own cgroup v2
// where that one has the memory controller, else one of v1's memory
// hierarchy; where neither can be had, the watcher reads the processes'
// memory instead.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "platform/cgroup_linux.h"

namespace platform {

class MemoryHold {
 public:
  // Holds the tree of `root` to `limit` (none: only counts): in `own`, the
  // tree's cgroup v2, where it has the memory controller; else, where a
  // limit is asked, in a v1 memory cgroup made for it. Nothing where
  // neither can be had.
  static std::optional<MemoryHold> make(std::optional<std::uint64_t> limit, pid_t root, const CgroupDir* own);

  // The memory cgroup made for it, where it is not the tree's own.
  const CgroupDir* made() const { return made_ ? &*made_ : nullptr; }
  std::uint64_t current() const;
  std::optional<std::uint64_t> peak() const;
  // Whether the kernel ended a process of the tree for want of memory.
  bool limit_reached() const;

 private:
  MemoryHold(const CgroupDir* own, std::optional<CgroupDir> made) : own_(own), made_(std::move(made)) {}
  const CgroupDir& dir() const { return made_ ? *made_ : *own_; }
  bool v2() const { return !made_; }

  const CgroupDir* own_;
  std::optional<CgroupDir> made_;
};

}  // namespace platform
