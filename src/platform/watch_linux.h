// The Linux watcher's pieces, each in a file of its own: the ways of
// counting (count_*_linux.cpp, chosen in watch_counts_linux.cpp), the start
// of the command (watch_start_linux.cpp), the signals passed on
// (watch_signals_linux.cpp) and the output passed on
// (watch_output_linux.cpp). watch_posix.cpp is the loop over them.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <map>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc_linux.h"
#include "platform/procfs.h"
#include "platform/watch.h"
#include "platform/watch_count.h"
#include "platform/watch_lines.h"

namespace platform {

class CgroupDir;
class MemoryHold;

// A way of counting on Linux, made once the command's process exists and
// before it runs its program. The tree's memory is a memory cgroup's where
// one holds it, else that of the processes this way found.
class LinuxCount : public Count {
 public:
  ~LinuxCount() override;
  // Signals the command's process group and every process this way found
  // at its last reading.
  void signal_all(int signal) override;
  std::optional<std::uint64_t> memory() final;
  std::optional<std::uint64_t> peak_memory() final;
  bool memory_limit_reached() final;
  bool holds_memory() const final;

  // The tree's cgroup v2, where this way has one; the cgroup it counts
  // in, v2 or v1, where it has one.
  virtual const CgroupDir* cgroup() const { return nullptr; }
  virtual const CgroupDir* counted_in() const { return nullptr; }
  // Every cgroup made for the tree (for its count and its memory).
  std::vector<std::string> cgroup_paths() const;
  // Has a memory cgroup hold the tree, where one can be had.
  void hold_memory(std::optional<MemoryHold> hold);

 protected:
  LinuxCount(pid_t root, std::optional<std::uint64_t> memory_limit);
  // The processes found at the last reading.
  virtual std::vector<std::int64_t> last_found() const = 0;
  // Signals the command's process group, and each of these processes that
  // is not in it.
  void signal_each(int signal, const std::vector<std::int64_t>& processes) const;

  const pid_t root_;

 private:
  const std::optional<std::uint64_t> memory_limit_;
  std::unique_ptr<MemoryHold> hold_;
  ProcessMemory processes_memory_;
  std::uint64_t peak_ = 0;
};

// The count of the process tree as /proc shows it (count_tree_linux.cpp):
// the time of the children this process waited for (this process is the
// reaper of what the tree's processes leave, so that each is found and
// waited for), and of every process still running with the children each
// has waited for. A process that ends and is waited for by one that never
// is (a parent that ignores SIGCHLD) leaves with its time uncounted.
class TreeCount : public LinuxCount {
 public:
  TreeCount(pid_t root, std::optional<std::uint64_t> memory_limit);

  Accounting way() const override { return Accounting::ProcessTree; }
  CpuTime cpu() override;
  std::vector<std::int64_t> processes() override;
  bool walks() const override { return true; }
  // Every process of the tree, after a walk over every process.
  void signal_all(int signal) override;
  void kill_all() override { signal_all(SIGKILL); }

 protected:
  std::vector<std::int64_t> last_found() const override;

 private:
  const double ticks_;
  rusage before_{};
  TreeWalk walk_;
  std::map<pid_t, StatTimes> found_;
  CpuTime last_;
};

// Where this process cannot make a cgroup and the user's systemd delegates
// one (user_scope_linux.cpp): starts this program again, the same process
// with the same arguments, in a scope of its own delegated to the user,
// and returns only where it cannot. Whether this process runs in such a
// scope.
void enter_delegated_scope();
bool in_delegated_scope();

// The way that counts the tree of `root` for these limits, the first of
// the ways that can be had (the last, the process tree, always can); each
// way passed over on the way there, with its reason.
std::unique_ptr<LinuxCount> count_for(const WatchLimits& limits, pid_t root, std::vector<PassedOver>& passed_over);

// A process of its own that ends what a watch leaves where this process is
// killed before it could end it (SIGKILL, which no program can catch): it
// waits on a pipe that only this process holds. Told the command's process
// group, the cgroups made for the tree and the mark its processes carry in
// their environment, it ends them all and removes the cgroups once the
// pipe closes without the word that the watch ended in order. It is no
// child of this process, and in a session of its own, so that neither the
// watch's waits nor the terminal's signals reach it.
class Watchdog {
 public:
  // Nothing where it cannot be started: the watch goes on without one.
  static std::optional<Watchdog> start();
  Watchdog(Watchdog&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Watchdog& operator=(Watchdog&&) = delete;
  // The watch ended in order: the watchdog ends, ending nothing.
  ~Watchdog();

  void guard_group(pid_t group) { tell('g', std::to_string(group)); }
  void guard_cgroup(const std::string& path) { tell('c', path); }
  void guard_mark(const std::string& mark) { tell('m', mark); }

 private:
  explicit Watchdog(int fd) : fd_(fd) {}
  void tell(char what, const std::string& text);
  int fd_;
};

// The name and value in its environment by which each process of a
// watched tree is known, as NAME=VALUE: VALUE is this process's number
// and the time the watch began.
inline constexpr char RUN_MARK_NAME[] = "KOVEL_RUN_ID";
std::string run_mark();

// The command's process, started in a process group of its own with its
// output into pipes (its standard output a pseudo-terminal, where asked),
// and held before it runs its program until released.
class Launch {
 public:
  // Nothing, with `end` saying at which step and why, where it cannot be
  // started. `mask` is the signal mask the program starts with.
  static std::optional<Launch> start(const std::vector<std::string>& command, const sigset_t& mask, bool terminal,
                                     const std::string& mark, ChildEnd& end);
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
// counted, to be passed on; the terminal's stop (SIGTSTP, Ctrl-Z), which
// stops the tree with this process, and SIGCONT, which resumes both;
// SIGCHLD, which wakes the loop when a process ends; SIGPIPE ignored, so
// that a closed output does not end the watcher.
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
  // Whether the terminal asked this process to stop, or it was continued,
  // since the last call.
  bool take_stop();
  bool take_continue();
  // Stops this process as the terminal's stop would, until it is
  // continued.
  void stop_self();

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
  // Whether passing each stream on failed.
  bool lost(Stream stream) const { return lost_[static_cast<int>(stream)]; }

 private:
  void pass(int which);

  int from_[2];
  int stop_[2] = {-1, -1};
  LineLog& lines_;
  std::atomic<bool> lost_[2] = {false, false};
  std::thread threads_[2];
};

}  // namespace platform
