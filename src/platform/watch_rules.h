// The stop rules of a watched command: when a limit is crossed, when the
// grace runs out, what an interrupt does, and when to look again. They make
// no system call: each look's readings go in, what to do next comes out,
// so that they can be tried with tables of readings on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/watch.h"

namespace platform {

// What the watcher read at one look.
struct Look {
  double wall = 0;                      // seconds since the start
  double cpu = 0;                       // the tree's CPU seconds
  bool main_ended = false;              // the command's own process has ended
  std::size_t alive = 0;                // the tree's processes still running, the command's own among them
  std::optional<std::uint64_t> memory;  // the tree's memory, in bytes, where it was read at this look
  bool memory_limit_reached = false;    // the system held the tree to its memory limit, ending a process
  int interrupts = 0;                   // interrupts received since the last look
  int interrupt_signal = 0;             // the first of them
};

enum class Act {
  Nothing,    // look again later
  Terminate,  // ask every process of the tree to terminate
  Kill,       // kill every process of the tree
  Done,       // every process has ended: stop waiting
};

struct Next {
  Act act = Act::Nothing;
  int signal = 0;   // for Terminate: the interrupt passed on, or 0 for the system's request to terminate
  double wait = 0;  // seconds until the next look
};

// The shortest and the longest wait between two looks, and the longest
// where a memory limit is set; while the tree is asked to terminate it is
// looked at every TERMINATING_LOOK seconds, and while it is killed every
// KILLING_LOOK.
inline constexpr double SHORTEST_LOOK = 0.005, LONGEST_LOOK = 0.5, MEMORY_LOOK = 0.1;
inline constexpr double TERMINATING_LOOK = 0.05, KILLING_LOOK = 0.01;

class StopRules {
 public:
  // `cpus`: how many CPUs the tree can use at once. `asks_first`: whether
  // a request to terminate can reach the command; where it cannot (a
  // Windows program), a limit kills at once.
  StopRules(const WatchLimits& limits, double cpus, bool asks_first);

  // What to do after this look, and when to look again.
  Next next(const Look& look);

  Stop stop() const { return stop_; }
  int interrupt_signal() const { return interrupt_signal_; }
  bool killed() const { return killed_; }
  std::size_t left_behind() const { return left_behind_; }
  std::optional<double> stop_cpu() const { return stop_cpu_; }
  std::optional<double> stop_wall() const { return stop_wall_; }

 private:
  enum class Phase { Running, Terminating, Killing };

  // The limit this look crossed, if any, and what it left running.
  std::optional<Stop> crossed(const Look& look) const;
  Next begin_stop(Stop why, const Look& look, int signal);
  Next kill(const Look& look);
  double running_wait(const Look& look) const;

  WatchLimits limits_;
  double cpus_;
  bool asks_first_;
  Phase phase_ = Phase::Running;
  Stop stop_ = Stop::None;
  int interrupt_signal_ = 0;
  bool killed_ = false;
  std::size_t left_behind_ = 0;
  std::optional<double> stop_cpu_, stop_wall_;
};

}  // namespace platform
