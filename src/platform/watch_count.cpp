/*
 * Puts one lock in front of a Count, so that the watcher's loop and the threads passing output on
 * can share its state, and names what each way of counting can miss.
 */
#include "platform/watch_count.h"

namespace platform {

Misses misses_of(Accounting way, bool checked) {
  switch (way) {
    case Accounting::Cgroup:
    case Accounting::DelegatedCgroup:
    // Only the cgroup ways depend on `checked`: a second reading covers a process that moved
    // itself out.
    case Accounting::CgroupV1: return checked ? Misses::Nothing : Misses::LeavingTheCgroup;
    case Accounting::ProcessTree: return Misses::ReapedUnwaited;
    case Accounting::TaskClock: return Misses::EndingInTheKernel;
    case Accounting::JobObject: return Misses::Nothing;
    case Accounting::WallTime: return Misses::NotCpuTime;
  }
  return Misses::Nothing;
}

std::optional<Checked> Meter::checked() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return count_->checked();
}

CpuTime Meter::cpu(std::chrono::steady_clock::duration max_age) {
  const std::lock_guard<std::mutex> hold(mutex_);
  // Taken under the lock: a time taken before waiting for it could precede `read_at_`, and the
  // negative age would serve an old reading even at `max_age` zero.
  const auto now = std::chrono::steady_clock::now();
  // With `max_age` 1 ms, a reading made at 10.0 ms serves a call at 10.4 ms and is replaced at
  // 11.0 ms; the default of zero reads afresh.
  if (read_at_ == std::chrono::steady_clock::time_point{} || now - read_at_ >= max_age) {
    last_ = count_->cpu();
    read_at_ = now;
  }
  return last_;
}

std::vector<std::int64_t> Meter::processes() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return count_->processes();
}

std::optional<std::uint64_t> Meter::memory() {
  // On Linux this call also raises the peak that peak_memory() starts from.
  const std::lock_guard<std::mutex> hold(mutex_);
  return count_->memory();
}

std::optional<std::uint64_t> Meter::peak_memory() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return count_->peak_memory();
}

bool Meter::memory_limit_reached() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return count_->memory_limit_reached();
}

void Meter::signal_all(int signal) {
  const std::lock_guard<std::mutex> hold(mutex_);
  count_->signal_all(signal);
}

void Meter::kill_all() {
  const std::lock_guard<std::mutex> hold(mutex_);
  count_->kill_all();
}

}  // namespace platform
