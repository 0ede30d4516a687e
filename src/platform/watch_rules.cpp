#include "platform/watch_rules.h"

#include <algorithm>

namespace platform {

StopRules::StopRules(const WatchLimits& limits, double cpus, bool asks_first)
    : limits_(limits), cpus_(std::max(1.0, cpus)), asks_first_(asks_first) {}

Next StopRules::next(const Look& look) {
  if (look.main_ended && look.alive == 0) {
    // The system ended it at the memory limit before this look.
    if (phase_ == Phase::Running && limits_.memory_bytes && look.memory_limit_reached) {
      stop_ = Stop::MemoryLimit;
      stop_cpu_ = look.cpu;
      stop_wall_ = look.wall;
    }
    return {Act::Done, 0, 0};
  }
  if (phase_ == Phase::Running) {
    std::optional<Stop> why = crossed(look);
    if (!why && look.interrupts == 0) return {Act::Nothing, 0, running_wait(look)};
    int signal = 0;
    if (!why) {
      why = Stop::Interrupted;
      signal = interrupt_signal_ = look.interrupt_signal;
    }
    if (*why == Stop::None) left_behind_ = look.alive;
    const Next asked = begin_stop(*why, look, signal);
    // Interrupted twice at once: no grace.
    return look.interrupts > 1 ? kill(look) : asked;
  }
  // Asked again while it ends, or already killing: no more grace.
  if (look.interrupts > 0 || phase_ == Phase::Killing) return kill(look);
  const double since = look.wall - stop_wall_.value_or(look.wall);
  if (since >= limits_.grace_seconds) return kill(look);
  return {Act::Nothing, 0, std::clamp(limits_.grace_seconds - since, SHORTEST_LOOK, TERMINATING_LOOK)};
}

std::optional<Stop> StopRules::crossed(const Look& look) const {
  if (look.cpu >= limits_.cpu_seconds) return Stop::CpuLimit;
  if (limits_.wall_seconds && look.wall >= *limits_.wall_seconds) return Stop::WallLimit;
  if (limits_.memory_bytes && (look.memory_limit_reached || (look.memory && *look.memory > *limits_.memory_bytes)))
    return Stop::MemoryLimit;
  // The command ended and left processes running: they end with it.
  if (look.main_ended && look.alive > 0) return Stop::None;
  return std::nullopt;
}

Next StopRules::begin_stop(Stop why, const Look& look, int signal) {
  stop_ = why;
  stop_cpu_ = look.cpu;
  stop_wall_ = look.wall;
  phase_ = Phase::Terminating;
  // An interrupt reached the command already where it cannot be asked.
  if (!asks_first_ && why != Stop::Interrupted) return kill(look);
  return {Act::Terminate, signal, std::clamp(limits_.grace_seconds, SHORTEST_LOOK, TERMINATING_LOOK)};
}

Next StopRules::kill(const Look& look) {
  phase_ = Phase::Killing;
  if (look.alive > 0) killed_ = true;
  return {Act::Kill, 0, KILLING_LOOK};
}

// Half the time the tree needs, at full speed on every CPU, to reach the
// nearest limit.
double StopRules::running_wait(const Look& look) const {
  double wait = std::min(LONGEST_LOOK, (limits_.cpu_seconds - look.cpu) / cpus_ / 2);
  if (limits_.wall_seconds) wait = std::min(wait, (*limits_.wall_seconds - look.wall) / 2);
  if (limits_.memory_bytes) wait = std::min(wait, MEMORY_LOOK);
  return std::clamp(wait, SHORTEST_LOOK, LONGEST_LOOK);
}

}  // namespace platform
