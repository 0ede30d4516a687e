#include "platform/watch_count.h"

namespace platform {

CpuTime Meter::cpu(std::chrono::steady_clock::duration max_age) {
  const std::lock_guard<std::mutex> hold(mutex_);
  const auto now = std::chrono::steady_clock::now();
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
  const std::lock_guard<std::mutex> hold(mutex_);
  return count_->memory();
}

std::optional<std::uint64_t> Meter::peak_memory() {
  const std::lock_guard<std::mutex> hold(mutex_);
  return count_->peak_memory();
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
