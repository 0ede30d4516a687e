// A task clock: the kernel's count of the time a process and every process
// it starts from then on spend on a CPU (a software perf event inherited by
// each new process and thread). A process's count joins its parent's the
// moment it ends, whoever waits for it, or none: so that the children a
// solver's process leaves to be reaped by the system are counted too. A
// user who is not root may open one on their own process where
// kernel.perf_event_paranoid is 2 or less, counting user time alone by
// the event's rule, which the task clock does not follow: it counts the
// time on the CPU, user and system.
//
// It counts by the clock while the process is on a CPU, so the time a
// virtual machine's host takes from that CPU (steal) and the system's
// interrupts are in it, where the process's own CPU time leaves them out:
// its seconds are the count less the share of all CPUs' time that the
// system says was stolen since it was opened.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

class TaskClock {
 public:
  // Opens one on `pid`, counting from its next exec of a program; nothing,
  // with the system's error code in `error`, where the system refuses it.
  static std::optional<TaskClock> open(pid_t pid, int& error);
  TaskClock(TaskClock&& other) noexcept;
  TaskClock& operator=(TaskClock&&) = delete;
  ~TaskClock();

  // The CPU seconds counted so far, less the time stolen from the CPUs.
  double seconds();

 private:
  explicit TaskClock(int fd);
  // The share of all CPUs' time stolen since it was opened, read anew at
  // most every tenth of a second.
  double steal_share();

  int fd_;
  std::uint64_t steal_at_open_ = 0, total_at_open_ = 0;
  double share_ = 0;
  std::chrono::steady_clock::time_point share_read_{};
};

}  // namespace platform
