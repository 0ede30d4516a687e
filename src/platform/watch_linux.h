// The Linux watcher's pieces, each in a file of its own: the ways of
// counting (count_*_linux.cpp, chosen in watch_counts_linux.cpp), the start
// of the command (watch_start_linux.cpp), the signals passed on
// (watch_signals_linux.cpp) and the output passed on
// (watch_output_linux.cpp). watch_posix.cpp is the loop over them.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/watch.h"
#include "platform/watch_count.h"
#include "platform/watch_lines.h"

namespace platform {

// A way of counting on Linux, made once the command's process exists and
// before it runs its program.
class LinuxCount : public Count {
 public:
  // Signals the command's process group and every process this way found
  // at its last reading.
  void signal_all(int signal) override;

 protected:
  explicit LinuxCount(pid_t root) : root_(root) {}
  // The processes found at the last reading.
  virtual std::vector<std::int64_t> last_found() const = 0;
  // What the children this process waited for say: the most memory one of
  // them held.
  static std::uint64_t children_peak_memory();

  const pid_t root_;
};

// The way that counts the tree of `root` for these limits, the first of
// the ways that can be had (the last, the process tree, always can); each
// way passed over on the way there, with its reason.
std::unique_ptr<LinuxCount> count_for(const WatchLimits& limits, pid_t root, std::vector<PassedOver>& passed_over);

// The command's process, started in a process group of its own with its
// output into pipes, and held before it runs its program until released.
class Launch {
 public:
  // Nothing, with `end` saying at which step and why, where it cannot be
  // started. `mask` is the signal mask the program starts with.
  static std::optional<Launch> start(const std::vector<std::string>& command, const sigset_t& mask, ChildEnd& end);
  Launch(Launch&& other) noexcept;
  Launch& operator=(Launch&&) = delete;
  ~Launch();

  pid_t pid() const { return pid_; }
  // The pipes' ends this process reads, handed over once.
  int take_out();
  int take_err();
  // Lets the process run its program: 0, or the errno of a failed start,
  // after which the process has been waited for.
  int release();

 private:
  Launch() = default;
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1, go_ = -1, failed_ = -1;
};

// The signals this process takes while it watches, put back as they were
// afterwards: the interrupts (SIGINT, SIGTERM, SIGHUP, SIGQUIT), each one
// counted, to be passed on; SIGCHLD, which wakes the loop when a process
// ends; SIGPIPE ignored, so that a closed output does not end the watcher.
class Signals {
 public:
  Signals();
  ~Signals();
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;

  // The mask the watch began with, which the command's program starts with.
  const sigset_t& mask_before() const { return mask_; }
  // Waits at most `seconds` for a signal.
  void wait(double seconds) const;
  // The interrupts received since the last call, and the first of them.
  struct Interrupts {
    int count = 0, first = 0;
  };
  Interrupts take_interrupts();

 private:
  sigset_t mask_;
  int wake_[2] = {-1, -1};
};

// The command's standard output and error passed on to this process's own,
// each by a thread of its own, so that the watcher's loop never waits for
// them; standard output's lines timed in `lines`.
class Passing {
 public:
  Passing(int out, int err, LineLog& lines);
  ~Passing();
  Passing(const Passing&) = delete;
  Passing& operator=(const Passing&) = delete;

  // Once every process of the tree has ended: passes on what the pipes
  // still hold (a stranger that holds a pipe open is not waited for), and
  // stops.
  void finish();
  // Whether passing the output on failed.
  bool lost() const { return lost_[0] || lost_[1]; }

 private:
  void pass(int which);

  int from_[2];
  int stop_[2] = {-1, -1};
  LineLog& lines_;
  std::atomic<bool> lost_[2] = {false, false};
  std::thread threads_[2];
};

}  // namespace platform
