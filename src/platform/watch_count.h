// A way of counting a watched command's process tree: its CPU time, its
// processes, their memory, and ending them all. Each way is one
// implementation of Count in a file of its own (on Linux a cgroup v2, a v1
// cpuacct cgroup, the process tree; on Windows a Job Object), chosen by its
// system's watcher. The Meter in front of it gives one reading to the
// watcher's loop, the lines' times and the final count alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/watch.h"

namespace platform {

// CPU seconds.
struct CpuTime {
  double user = 0, system = 0;
  double total() const { return user + system; }
};

class Count {
 public:
  virtual ~Count() = default;

  virtual Accounting way() const = 0;
  // The tree's CPU time so far, which never reads lower than before.
  // Cheap: it is read at every look and for the lines' times.
  virtual CpuTime cpu() = 0;
  // The processes of the tree still running, as far as this way sees them
  // (where `walks`, a walk over every process of the system).
  virtual std::vector<std::int64_t> processes() = 0;
  virtual bool walks() const = 0;
  // The tree's memory now, in bytes, of the processes last found; nothing
  // where this way cannot tell.
  virtual std::optional<std::uint64_t> memory() = 0;
  // The most memory the tree held, by this way's count.
  virtual std::optional<std::uint64_t> peak_memory() = 0;
  // Whether the system itself held the tree to its memory limit and ended
  // a process of it for want of memory.
  virtual bool memory_limit_reached() { return false; }
  // Whether the system itself holds the tree to its memory limit.
  virtual bool holds_memory() const { return false; }
  // Sends every process of the tree a signal, where the system has them.
  virtual void signal_all(int signal) = 0;
  // Ends every process of the tree at once.
  virtual void kill_all() = 0;
  // The second way read beside this one, where one is.
  virtual std::optional<Checked> checked() const { return std::nullopt; }
};

// What a way of counting can miss, checked by a second way or not.
Misses misses_of(Accounting way, bool checked);

// One count read from the watcher's loop and from the threads that pass
// the output on, one call at a time; a reading at most `max_age` old
// serves again.
class Meter {
 public:
  explicit Meter(std::unique_ptr<Count> count) : count_(std::move(count)) {}

  Accounting way() const { return count_->way(); }
  bool walks() const { return count_->walks(); }
  std::optional<Checked> checked();
  CpuTime cpu(std::chrono::steady_clock::duration max_age = {});
  std::vector<std::int64_t> processes();
  std::optional<std::uint64_t> memory();
  std::optional<std::uint64_t> peak_memory();
  bool memory_limit_reached();
  bool holds_memory() const { return count_->holds_memory(); }
  void signal_all(int signal);
  void kill_all();

 private:
  std::mutex mutex_;
  std::unique_ptr<Count> count_;
  CpuTime last_;
  std::chrono::steady_clock::time_point read_at_{};
};

}  // namespace platform
