// The watcher on Linux: a loop over its pieces. Each look reaps what
// ended, reads the count, asks the stop rules what to do and does it,
// then sleeps until the next look or a signal.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "platform/watch.h"
#include "platform/watch_linux.h"
#include "platform/watch_rules.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double own_cpu() {
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  return seconds_of(self.ru_utime) + seconds_of(self.ru_stime);
}

// How often the tree's memory is read where no limit asks for it: for
// its peak.
constexpr auto MEMORY_EVERY = std::chrono::milliseconds(100);

// Reaps whatever ended: the command's own process, whose end goes into
// `end`, and the descendants left to this one. False once this process
// has no child left, so that none of the tree is running.
bool reap(pid_t main, ChildEnd& end, bool& main_ended) {
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(-1, &status, WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (done == 0) return true;
    if (done != main) continue;
    main_ended = true;
    if (WIFSIGNALED(status)) {
      end.how = ChildEnd::How::Signalled;
      end.signal = WTERMSIG(status);
    } else {
      end.how = ChildEnd::How::Exited;
      end.status = WEXITSTATUS(status);
    }
  }
}

struct Loop {
  Meter& meter;
  StopRules& rules;
  Signals& signals;
  const WatchLimits& limits;
  const WatchTick& tick;
  Clock::time_point start;
};

// Looks until every process of the tree has ended.
void watch_loop(const Loop& l, pid_t main, ChildEnd& end) {
  bool main_ended = false;
  Clock::time_point memory_read{};
  for (;;) {
    const bool any = reap(main, end, main_ended);
    Look look;
    look.wall = seconds_since(l.start);
    look.main_ended = main_ended;
    look.alive = any ? std::max<std::size_t>(1, l.meter.processes().size()) : 0;
    look.cpu = l.meter.cpu().total();
    if (l.tick) l.tick(look.wall, look.cpu);
    if (any && (l.limits.memory_bytes || Clock::now() - memory_read >= MEMORY_EVERY)) {
      look.memory = l.meter.memory();
      memory_read = Clock::now();
    }
    const Signals::Interrupts interrupts = l.signals.take_interrupts();
    look.interrupts = interrupts.count;
    look.interrupt_signal = interrupts.first;
    const Next next = l.rules.next(look);
    switch (next.act) {
      case Act::Done: return;
      case Act::Terminate: l.meter.signal_all(next.signal != 0 ? next.signal : SIGTERM); break;
      case Act::Kill: l.meter.kill_all(); break;
      case Act::Nothing: break;
    }
    l.signals.wait(next.wait);
  }
}

// The command could not run its program: how, from its errno.
void not_started(ChildEnd& end, int error) {
  end.how = ChildEnd::How::NotStarted;
  end.step = error == ENOENT ? ChildStep::FindProgram : ChildStep::Start;
  end.code = error;
}

void fill_end(WatchEnd& w, const StopRules& rules, Meter& meter) {
  w.stop = rules.stop();
  w.interrupt_signal = rules.interrupt_signal();
  w.killed = rules.killed();
  w.left_behind = rules.left_behind();
  w.stop_cpu = rules.stop_cpu();
  w.stop_wall = rules.stop_wall();
  const CpuTime used = meter.cpu();
  w.user = used.user;
  w.system = used.system;
  w.peak_memory = meter.peak_memory();
  w.accounting = meter.way();
}

}  // namespace

WatchEnd watch_command(const std::vector<std::string>& command, const WatchLimits& limits, const WatchTick& tick) {
  WatchEnd w;
  // Processes the command's processes leave behind become this process's
  // children, so that they are still found, waited for and counted.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  Signals signals;
  const double watcher_before = own_cpu();
  const Clock::time_point start = Clock::now();
  std::optional<Launch> launch = Launch::start(command, signals.mask_before(), w.end);
  if (!launch) return w;
  Meter meter(count_for(limits, launch->pid(), w.passed_over));
  if (const int error = launch->release(); error != 0) {
    not_started(w.end, error);
    return w;
  }
  LineLog lines(meter, start);
  Passing passing(launch->take_out(), launch->take_err(), lines);
  StopRules rules(limits, double(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))), true);
  watch_loop({meter, rules, signals, limits, tick, start}, launch->pid(), w.end);
  w.wall = seconds_since(start);
  passing.finish();
  fill_end(w, rules, meter);
  w.lines = lines.take_lines();
  w.lines_untimed = lines.untimed();
  w.output_lost = passing.lost();
  w.watcher_cpu = own_cpu() - watcher_before;
  return w;
}

}  // namespace platform
