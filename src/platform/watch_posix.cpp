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
// its peak. And how often, at most, a way that walks every process of the
// system walks them while the tree runs on (a walk costs a few
// milliseconds): its count of the tree's CPU time reads the processes the
// last walk found.
constexpr auto MEMORY_EVERY = std::chrono::seconds(1);
constexpr auto WALK_EVERY = std::chrono::milliseconds(100);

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

// What one look reads, and when it last read what it reads less often.
struct Reader {
  const Loop& l;
  pid_t main;
  bool main_ended = false, stopping = false;
  std::size_t found = 1;
  Clock::time_point walked{}, memory_read{};

  Look read(ChildEnd& end) {
    const bool any = reap(main, end, main_ended);
    Look look;
    look.wall = seconds_since(l.start);
    look.main_ended = main_ended;
    const Clock::time_point now = Clock::now();
    if (any && (!l.meter.walks() || main_ended || stopping || now - walked >= WALK_EVERY)) {
      found = l.meter.processes().size();
      walked = now;
    }
    // While this process has a child, some process of the tree runs.
    look.alive = any ? std::max<std::size_t>(1, found) : 0;
    look.cpu = l.meter.cpu().total();
    if (any && (l.limits.memory_bytes || now - memory_read >= MEMORY_EVERY)) {
      look.memory = l.meter.memory();
      memory_read = now;
    }
    look.memory_limit_reached = l.limits.memory_bytes && l.meter.memory_limit_reached();
    const Signals::Interrupts interrupts = l.signals.take_interrupts();
    look.interrupts = interrupts.count;
    look.interrupt_signal = interrupts.first;
    return look;
  }
};

// The terminal's stop (Ctrl-Z) stops the tree, then this process; when
// this process is continued, so is the tree. A SIGCONT from elsewhere is
// passed on too.
void follow_the_terminal(const Loop& l, WatchEnd& w) {
  if (l.signals.take_stop()) {
    l.meter.processes();
    l.meter.signal_all(SIGSTOP);
    const Clock::time_point stopped = Clock::now();
    l.signals.stop_self();
    w.terminal_stops++;
    w.terminal_stopped += seconds_since(stopped);
    l.signals.take_continue();
    l.meter.signal_all(SIGCONT);
  } else if (l.signals.take_continue()) {
    l.meter.signal_all(SIGCONT);
  }
}

// Looks until every process of the tree has ended.
void watch_loop(const Loop& l, pid_t main, WatchEnd& w) {
  ChildEnd& end = w.end;
  Reader reader{l, main};
  for (;;) {
    follow_the_terminal(l, w);
    const Look look = reader.read(end);
    if (l.tick) l.tick(look.wall, look.cpu);
    const Next next = l.rules.next(look);
    if (next.act == Act::Done) return;
    if (next.act == Act::Terminate || next.act == Act::Kill) {
      // Every process the tree has now: a walk, where the way walks.
      reader.stopping = true;
      l.meter.processes();
      if (next.act == Act::Kill) {
        l.meter.kill_all();
      } else {
        l.meter.signal_all(next.signal != 0 ? next.signal : SIGTERM);
      }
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
  w.memory_held = meter.holds_memory();
  w.accounting = meter.way();
  w.checked = meter.checked();
  w.misses = misses_of(w.accounting, w.checked.has_value());
}

}  // namespace

WatchEnd watch_command(const std::vector<std::string>& command, const WatchLimits& limits, const WatchTick& tick,
                       const WatchBytes& bytes) {
  WatchEnd w;
  if (limits.ways == WatchLimits::Ways::Any) enter_delegated_scope();
  // Processes the command's processes leave behind become this process's
  // children, so that they are still found, waited for and counted.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  Signals signals;
  std::optional<Watchdog> watchdog = Watchdog::start();
  const std::string mark = run_mark();
  if (watchdog) watchdog->guard_mark(mark);
  const double watcher_before = own_cpu();
  std::optional<Launch> launch = Launch::start(command, signals.mask_before(), limits.terminal, mark, w.end);
  if (!launch) return w;
  if (watchdog) watchdog->guard_group(launch->pid());
  std::unique_ptr<LinuxCount> count = count_for(limits, launch->pid(), w.passed_over);
  if (!count) {
    // No way that sees every process: the command never runs its program.
    w.end.step = ChildStep::Count;
    return w;
  }
  if (watchdog)
    for (const std::string& path : count->cgroup_paths()) watchdog->guard_cgroup(path);
  Meter meter(std::move(count));
  // The wall time counts from the moment the command runs its program
  // (moving it into a cgroup takes a few hundredths of a second).
  const Clock::time_point start = Clock::now();
  if (const int error = launch->release(); error != 0) {
    not_started(w.end, error);
    return w;
  }
  w.terminal = limits.terminal;
  LineLog lines(meter, start, bytes);
  Passing passing(launch->take_out(), launch->take_err(), lines);
  StopRules rules(limits, double(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))), true);
  watch_loop({meter, rules, signals, limits, tick, start}, launch->pid(), w);
  w.wall = seconds_since(start);
  passing.finish();
  fill_end(w, rules, meter);
  lines.fill(w);
  w.out_lost = passing.lost(Stream::Out);
  w.err_lost = passing.lost(Stream::Err);
  w.output_lost = w.out_lost || w.err_lost;
  w.watcher_cpu = own_cpu() - watcher_before;
  return w;
}

}  // namespace platform
