// The Windows watcher's pieces, each in a file of its own: the Job
// Object's count (count_job_windows.cpp), the start of the command
// (watch_start_windows.cpp), the console's interrupts
// (watch_signals_windows.cpp) and the output passed on
// (watch_output_windows.cpp). watch_windows.cpp is the loop over them.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/watch.h"
#include "platform/watch_count.h"
#include "platform/watch_lines.h"
#include "platform/windows.h"

namespace platform {

// The count of a Job Object that holds every process the command starts;
// closing it, which Windows does when this process ends however it ends,
// ends them all. Where the system tells no time of the job's processes
// (Wine tells neither a job's time nor another process's), it shows
// exactly nothing after half a second, and from then on the wall time
// stands in for the CPU time.
class JobCount : public Count {
 public:
  // The job, with the CPU limit as its own backstop; nothing, with the
  // system's error code in `error`, where it cannot be made.
  static std::unique_ptr<JobCount> make(const WatchLimits& limits, std::chrono::steady_clock::time_point start,
                                        DWORD& error);

  HANDLE job() const { return job_.get(); }
  Accounting way() const override { return untold_ ? Accounting::WallTime : Accounting::JobObject; }
  CpuTime cpu() override;
  std::vector<std::int64_t> processes() override;
  bool walks() const override { return false; }
  std::optional<std::uint64_t> memory() override;
  std::optional<std::uint64_t> peak_memory() override { return memory(); }
  // No request to terminate reaches a Windows program.
  void signal_all(int) override {}
  void kill_all() override { TerminateJobObject(job_.get(), 1); }

  // The job's account of its user time, in seconds, where it tells one.
  double told_user() const;

 private:
  JobCount(Handle job, std::chrono::steady_clock::time_point start) : job_(std::move(job)), start_(start) {}
  Handle job_;
  const std::chrono::steady_clock::time_point start_;
  bool untold_ = false;
};

// The command's process, started suspended in the job with its output
// into pipes, until resumed.
struct WinLaunch {
  Handle process, thread, out, err;  // out and err: the pipes' ends this process reads
};
// Nothing, with `end` saying at which step and why, where it cannot be
// started.
std::optional<WinLaunch> launch(const std::vector<std::string>& command, HANDLE job, ChildEnd& end);

// The console's interrupts (Ctrl-C, Ctrl-Break, the window closed) while
// it watches, each counted. The console gives each to every process on
// it, so the command has it already.
class ConsoleInterrupts {
 public:
  ConsoleInterrupts();
  ~ConsoleInterrupts();
  ConsoleInterrupts(const ConsoleInterrupts&) = delete;
  ConsoleInterrupts& operator=(const ConsoleInterrupts&) = delete;
  // The interrupts received since the last call.
  int take();
};

// The command's standard output and error passed on to this process's own,
// each by a thread of its own; standard output's lines timed in `lines`.
class Passing {
 public:
  Passing(HANDLE out, HANDLE err, LineLog& lines);
  ~Passing();
  Passing(const Passing&) = delete;
  Passing& operator=(const Passing&) = delete;
  // Once every process of the job has ended: the pipes close with them;
  // what a stranger holds open is not waited for long.
  void finish();
  // Whether passing each stream on failed.
  bool lost(Stream stream) const { return lost_[static_cast<int>(stream)]; }

 private:
  static DWORD WINAPI pass(void* self);
  struct Side {
    Passing* owner;
    int which;
  };
  HANDLE from_[2];
  LineLog& lines_;
  Side streams_[2];
  std::atomic<bool> lost_[2] = {false, false};
  Handle threads_[2];
};

}  // namespace platform
