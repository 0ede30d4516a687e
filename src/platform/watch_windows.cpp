// The watcher on Windows: a loop over its pieces. Each look reads the
// job's count, asks the stop rules what to do and does it, then sleeps
// until the next look or the command's end.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/watch.h"
#include "platform/watch_rules.h"
#include "platform/watch_windows.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system's time of day cannot bend the wall time.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A FILETIME counts units of 100 ns, split over two 32-bit halves. The halves are joined before
// the division: high 0 and low 25,000,000 give 2.5 s.
double seconds_of(const FILETIME& t) {
  return double((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

double own_cpu() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return seconds_of(kernel) + seconds_of(user);
}

double cpu_count() {
  SYSTEM_INFO s;
  GetSystemInfo(&s);
  return double(std::max<DWORD>(1, s.dwNumberOfProcessors));
}

// Looks until every process of the job has ended.
void watch_loop(Meter& meter, StopRules& rules, ConsoleInterrupts& interrupts, HANDLE child, const WatchLimits& limits,
                const WatchTick& tick, Clock::time_point start) {
  for (;;) {
    Look look;
    look.wall = seconds_since(start);
    look.cpu = meter.cpu().total();
    if (tick) tick(look.wall, look.cpu);
    // A zero timeout only asks: the process handle is signalled once the command's main process
    // has ended, though others of the job may still run.
    look.main_ended = WaitForSingleObject(child, 0) == WAIT_OBJECT_0;
    look.alive = meter.processes().size();
    if (limits.memory_bytes) look.memory = meter.memory();
    // The console gave the event to every process on it: the command had
    // it, and the second means no more grace.
    look.interrupts = interrupts.take();
    look.interrupt_signal = look.interrupts > 0 ? 2 : 0;
    const Next next = rules.next(look);
    if (next.act == Act::Done) return;
    if (next.act == Act::Kill) meter.kill_all();
    // Waits on the child rather than plainly sleeping, so its end cuts the wait short. Rounding up
    // turns 0.2 ms into 1 ms; cut to 0, the wait would return at once.
    WaitForSingleObject(child, static_cast<DWORD>(std::ceil(next.wait * 1000)));
  }
}

// Codes up to 255 go to status, larger ones such as 0xC0000005 are kept whole in exit_code. Call
// it after watch_loop has returned, since Windows gives 259 for a process still running.
void fill_how(ChildEnd& end, HANDLE child) {
  DWORD code = 0;
  if (!GetExitCodeProcess(child, &code)) {
    end.how = ChildEnd::How::Unknown;
    end.code = static_cast<int>(GetLastError());
  } else if (code <= 255) {
    end.how = ChildEnd::How::Exited;
    end.status = static_cast<int>(code);
  } else {
    end.how = ChildEnd::How::ExitCode;
    end.exit_code = code;
  }
}

void fill_end(WatchEnd& w, const StopRules& rules, Meter& meter, const JobCount& job, const WatchLimits& limits) {
  w.stop = rules.stop();
  w.interrupt_signal = rules.interrupt_signal();
  w.killed = rules.killed();
  w.left_behind = rules.left_behind();
  w.stop_cpu = rules.stop_cpu();
  w.stop_wall = rules.stop_wall();
  // One reading serves both fields, so user and system time belong to the same moment.
  const CpuTime used = meter.cpu();
  w.user = used.user;
  w.system = used.system;
  w.peak_memory = meter.peak_memory();
  w.accounting = meter.way();
  w.misses = misses_of(w.accounting, false);
  if (w.accounting == Accounting::WallTime)
    w.passed_over.push_back({Accounting::JobObject, PassedOver::Why::TellsNoTime, 0, {}});
  // The job's own limit may have ended it between two readings.
  if (w.stop == Stop::None && w.left_behind == 0 && job.told_user() * 1e7 >= std::floor(limits.cpu_seconds * 1e7)) {
    w.stop = Stop::CpuLimit;
    w.killed = true;
  }
}

}  // namespace

// The order matters: the job exists before the command, which starts suspended in it, and the
// interrupt counter and the first own_cpu reading are in place before the command runs. A failure
// to make the job or launch returns early, with w.end telling why.
WatchEnd watch_command(const std::vector<std::string>& command, const WatchLimits& limits, const WatchTick& tick,
                       const WatchBytes& bytes) {
  WatchEnd w;
  w.accounting = Accounting::JobObject;
  const Clock::time_point start = Clock::now();
  DWORD error = 0;
  std::unique_ptr<JobCount> job = JobCount::make(limits, start, error);
  if (!job) {
    w.end.how = ChildEnd::How::NotStarted;
    w.end.step = ChildStep::JobObject;
    w.end.code = static_cast<int>(error);
    return w;
  }
  std::optional<WinLaunch> started = launch(command, job->job(), w.end);
  if (!started) return w;
  // Moving the unique_ptr does not move the JobCount itself, so this reference still serves
  // fill_end once the meter owns it.
  const JobCount& job_count = *job;
  Meter meter(std::move(job));
  ConsoleInterrupts interrupts;
  const double watcher_before = own_cpu();
  ResumeThread(started->thread.get());
  LineLog lines(meter, start, bytes);
  // Declared after lines, and so destroyed before it, because it holds a reference to it.
  Passing passing(started->out.get(), started->err.get(), lines);
  StopRules rules(limits, cpu_count(), false);
  watch_loop(meter, rules, interrupts, started->process.get(), limits, tick, start);
  // Taken before finish, so waiting for the last output is not counted as the command's time.
  w.wall = seconds_since(start);
  passing.finish();
  fill_end(w, rules, meter, job_count, limits);
  fill_how(w.end, started->process.get());
  lines.fill(w);
  w.out_lost = passing.lost(Stream::Out);
  w.err_lost = passing.lost(Stream::Err);
  w.output_lost = w.out_lost || w.err_lost;
  w.watcher_cpu = own_cpu() - watcher_before;
  return w;
}

}  // namespace platform
