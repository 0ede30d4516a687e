#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/procfs.h"
#include "platform/watch.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// A small file of the system's (/proc, a cgroup's), read whole; empty when
// it cannot be read.
std::string read_small(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > (1u << 20)) break;
  }
  close(fd);
  return text;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A cgroup made for one run, in the unified hierarchy beside this process's
// own: every process of the command's tree is in it, and its cpu.stat
// counts their time, those that ended too.
class Cgroup {
 public:
  // Makes one in the unified (v2) hierarchy where `v2`, else in v1's
  // cpuacct; nothing, with the reason in `note`, where it cannot be.
  static std::optional<Cgroup> make(bool v2, std::string& note) {
    const std::string mountinfo = read_small("/proc/self/mountinfo"), own_text = read_small("/proc/self/cgroup");
    const auto mount = v2 ? parse_cgroup2_mount(mountinfo) : parse_cgroup1_mount(mountinfo, "cpuacct");
    const char* which = v2 ? "v2" : "v1 cpuacct";
    if (!mount) {
      note = std::string("no cgroup ") + which + " hierarchy is mounted";
      return std::nullopt;
    }
    const auto own = v2 ? parse_unified_cgroup(own_text) : parse_cgroup1_path(own_text, "cpuacct");
    if (!own) {
      note = std::string("this process is in no cgroup of the ") + which + " hierarchy";
      return std::nullopt;
    }
    const std::string parent = *mount + (*own == "/" ? "" : *own);
    Cgroup c;
    c.v2_ = v2;
    c.dir_ = parent + "/kovel-run-" + std::to_string(getpid());
    if (mkdir(c.dir_.c_str(), 0755) != 0) {
      note = "a cgroup cannot be made in " + parent + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (!c.cpu()) {
      note = "the cgroup made in " + parent + " tells no CPU time";
      rmdir(c.dir_.c_str());
      return std::nullopt;
    }
    return c;
  }

  bool v2() const { return v2_; }

  // Moves a process into it.
  bool join(pid_t pid) const {
    const int fd = open((dir_ + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string text = std::to_string(pid);
    const bool done = write_all(fd, text.data(), text.size());
    close(fd);
    return done;
  }

  // Its processes' CPU time: v2's cpu.stat, or v1's cpuacct counters (in
  // nanoseconds).
  std::optional<CgroupCpu> cpu() const {
    if (v2_) return parse_cgroup_cpu(read_small(dir_ + "/cpu.stat"));
    unsigned long long user = 0, system = 0;
    if (std::sscanf(read_small(dir_ + "/cpuacct.usage_user").c_str(), "%llu", &user) != 1 ||
        std::sscanf(read_small(dir_ + "/cpuacct.usage_sys").c_str(), "%llu", &system) != 1)
      return std::nullopt;
    return CgroupCpu{user / 1000, system / 1000};
  }

  std::vector<pid_t> members() const {
    std::vector<pid_t> pids;
    const std::string text = read_small(dir_ + "/cgroup.procs");
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t end = std::min(text.find('\n', i), text.size());
      if (end > i) pids.push_back(static_cast<pid_t>(std::strtol(text.c_str() + i, nullptr, 10)));
      i = end + 1;
    }
    return pids;
  }

  // Kills every process in it at once, where the system can (v2, Linux
  // 5.14).
  bool kill_all() const {
    if (!v2_) return false;
    const int fd = open((dir_ + "/cgroup.kill").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = write_all(fd, "1", 1);
    close(fd);
    return done;
  }

  // Removes it once its processes have all been reaped (a cgroup stays busy
  // for a moment after its last process ends).
  void remove() const {
    for (int tries = 0; tries < 200; tries++) {
      if (rmdir(dir_.c_str()) == 0 || errno != EBUSY) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::string dir_;
  bool v2_ = true;
};

// Every process whose line of parents leads to `root`, with what /proc
// says of each.
std::map<pid_t, StatTimes> descendants(pid_t root) {
  std::map<pid_t, StatTimes> all;
  if (DIR* d = opendir("/proc")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      const pid_t pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
      if (const auto t = parse_stat_times(read_small(std::string("/proc/") + e->d_name + "/stat"))) all[pid] = *t;
    }
    closedir(d);
  }
  std::map<pid_t, StatTimes> found;
  for (const auto& [pid, t] : all) {
    pid_t p = static_cast<pid_t>(t.parent);
    for (int depth = 0; p > 1 && depth < 4096; depth++) {
      if (p == root) {
        found[pid] = t;
        break;
      }
      const auto up = all.find(p);
      if (up == all.end()) break;
      p = static_cast<pid_t>(up->second.parent);
    }
  }
  return found;
}

// The resident memory of a process, in bytes.
std::uint64_t resident_bytes(pid_t pid) {
  const std::string statm = read_small("/proc/" + std::to_string(pid) + "/statm");
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(statm.c_str(), "%llu %llu", &size, &resident) != 2) return 0;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

volatile std::sig_atomic_t received_signal = 0;

void on_signal(int sig) { received_signal = sig; }

// The signals passed on to the command while it runs, and SIGPIPE, which
// must not end the watcher when its own output is closed.
constexpr int PASSED_ON[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// This process's handling of the signals for the time of a watch, put back
// as it was afterwards.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : PASSED_ON) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &mask_);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(PASSED_ON); i++) sigaction(PASSED_ON[i], &action, &old_[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old_pipe_);
    received_signal = 0;
  }
  ~SignalsHeld() {
    for (std::size_t i = 0; i < std::size(PASSED_ON); i++) sigaction(PASSED_ON[i], &old_[i], nullptr);
    sigaction(SIGPIPE, &old_pipe_, nullptr);
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // The mask to wait with: the signals let through.
  const sigset_t* waiting_mask() const { return &mask_; }

 private:
  sigset_t mask_;
  struct sigaction old_[std::size(PASSED_ON)];
  struct sigaction old_pipe_;
};

// The command's child: its own process group, the signals as a fresh
// program has them, the output into the pipes; it waits for the word to
// start (once it is in its cgroup) and reports a failed exec by its errno
// on `failed`. Only async-signal-safe calls from the fork on.
[[noreturn]] void become_command(char* const* argv, int out, int err, int go, int failed, const sigset_t* mask) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  for (const int sig : PASSED_ON) sigaction(sig, &deflt, nullptr);
  sigaction(SIGPIPE, &deflt, nullptr);
  sigprocmask(SIG_SETMASK, mask, nullptr);
  char word = 0;
  while (read(go, &word, 1) < 0 && errno == EINTR) {
  }
  if (dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
    const int e = errno;
    write_all(failed, reinterpret_cast<const char*>(&e), sizeof e);
    _exit(127);
  }
  execvp(argv[0], argv);
  const int e = errno;
  write_all(failed, reinterpret_cast<const char*>(&e), sizeof e);
  _exit(127);
}

enum class Phase { Running, Terminating, Killing };

}  // namespace

WatchEnd watch_command(const std::vector<std::string>& command, const WatchLimits& limits, const WatchTick& tick) {
  WatchEnd w;
  std::optional<Cgroup> cgroup;
  switch (limits.cgroups) {
    case WatchLimits::Cgroups::Any: {
      cgroup = Cgroup::make(true, w.accounting_note);
      std::string v1_note;
      if (!cgroup) cgroup = Cgroup::make(false, v1_note);
      if (!cgroup) w.accounting_note += "; " + v1_note;
      break;
    }
    case WatchLimits::Cgroups::V1Only: cgroup = Cgroup::make(false, w.accounting_note); break;
    case WatchLimits::Cgroups::None: w.accounting_note = "asked to count without a cgroup"; break;
  }
  // Processes the command's processes leave behind become this process's
  // children, so that they are still found, waited for and counted.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int out[2], err[2], go[2], failed[2];
  const auto fail_start = [&](ChildStep step) {
    w.end.how = ChildEnd::How::NotStarted;
    w.end.step = step;
    w.end.code = errno;
    if (cgroup) cgroup->remove();
    return w;
  };
  if (pipe2(out, O_CLOEXEC) != 0) return fail_start(ChildStep::Pipe);
  if (pipe2(err, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0 || pipe2(failed, O_CLOEXEC) != 0) {
    const int e = errno;
    close(out[0]);
    close(out[1]);
    errno = e;
    return fail_start(ChildStep::Pipe);
  }

  const SignalsHeld held;
  // This process's earlier children are no part of this command's time.
  rusage self_before{}, children_before{};
  getrusage(RUSAGE_SELF, &self_before);
  getrusage(RUSAGE_CHILDREN, &children_before);
  const auto children_seconds = [&children_before](const rusage& now) {
    return std::pair{seconds_of(now.ru_utime) - seconds_of(children_before.ru_utime),
                     seconds_of(now.ru_stime) - seconds_of(children_before.ru_stime)};
  };
  std::fflush(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) become_command(argv.data(), out[1], err[1], go[0], failed[1], held.waiting_mask());
  const int fork_errno = errno;
  for (const int fd : {out[1], err[1], go[0], failed[1]}) close(fd);
  if (pid < 0) {
    for (const int fd : {out[0], err[0], go[1], failed[0]}) close(fd);
    errno = fork_errno;
    return fail_start(ChildStep::Start);
  }
  setpgid(pid, pid);
  if (cgroup && !cgroup->join(pid)) {
    w.accounting_note = std::string("the command could not be moved into its cgroup: ") + std::strerror(errno);
    cgroup->remove();
    cgroup.reset();
  }
  w.accounting = !cgroup ? Accounting::ProcessTree : cgroup->v2() ? Accounting::Cgroup : Accounting::CgroupV1;
  write_all(go[1], "g", 1);
  close(go[1]);
  int exec_errno = 0;
  {
    ssize_t n;
    while ((n = read(failed[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof exec_errno)) exec_errno = 0;
    close(failed[0]);
  }
  if (exec_errno != 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(out[0]);
    close(err[0]);
    errno = exec_errno;
    return fail_start(exec_errno == ENOENT ? ChildStep::FindProgram : ChildStep::Start);
  }

  const long ticks = sysconf(_SC_CLK_TCK);
  const double cpus = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  // The tree's CPU time now: the cgroup's, or that of the children waited
  // for and of every live descendant with the children each has waited for.
  double user = 0, system = 0;
  std::size_t live = 1;  // processes of the tree seen at the last reading
  std::vector<pid_t> members;
  const auto read_usage = [&] {
    if (cgroup) {
      if (const auto c = cgroup->cpu()) {
        user = double(c->user_usec) / 1e6;
        system = double(c->system_usec) / 1e6;
      }
      members = cgroup->members();
    } else {
      rusage children{};
      getrusage(RUSAGE_CHILDREN, &children);
      auto [now_user, now_system] = children_seconds(children);
      members.clear();
      for (const auto& [p, t] : descendants(getpid())) {
        now_user += double(t.user + t.children_user) / double(ticks);
        now_system += double(t.system + t.children_system) / double(ticks);
        members.push_back(p);
      }
      // A time that only grows is never read lower than before: a process
      // that ended between two readings, waited for by one that this
      // process could not count (where it could not become the reaper),
      // leaves the readings without leaving the time spent.
      if (now_user + now_system >= user + system) {
        user = now_user;
        system = now_system;
      }
    }
    live = members.size();
  };
  std::uint64_t peak = 0;
  Clock::time_point memory_read{};
  const auto read_memory = [&] {
    std::uint64_t sum = 0;
    for (const pid_t p : members) sum += resident_bytes(p);
    peak = std::max(peak, sum);
    memory_read = Clock::now();
    return sum;
  };

  Phase phase = Phase::Running;
  Clock::time_point terminated_at{};
  const auto signal_tree = [&](int sig) {
    if (cgroup && sig == SIGKILL) cgroup->kill_all();
    kill(-pid, sig);
    for (const pid_t p : members)
      if (p != getpid()) kill(p, sig);
  };
  const auto begin_stop = [&](Stop why, int sig) {
    if (phase != Phase::Running) return;
    w.stop = why;
    w.stop_cpu = user + system;
    signal_tree(sig);
    phase = Phase::Terminating;
    terminated_at = Clock::now();
  };

  int fds[2] = {out[0], err[0]};
  const int targets[2] = {STDOUT_FILENO, STDERR_FILENO};
  bool main_done = false;
  Clock::time_point line_read{};
  double line_cpu = 0;
  char buf[65536];
  for (;;) {
    // Reap whatever ended: the command's own process, and the descendants
    // left to this one.
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(-1, &status, WNOHANG);
      if (done <= 0) break;
      if (done != pid) continue;
      main_done = true;
      if (WIFSIGNALED(status)) {
        w.end.how = ChildEnd::How::Signalled;
        w.end.signal = WTERMSIG(status);
      } else {
        w.end.how = ChildEnd::How::Exited;
        w.end.status = WEXITSTATUS(status);
      }
    }
    read_usage();
    const double wall = seconds_since(start);
    const double cpu = user + system;
    if (tick) tick(wall, cpu);

    if (main_done && live == 0 && fds[0] < 0 && fds[1] < 0) break;
    if (phase == Phase::Running) {
      if (cpu >= limits.cpu_seconds) {
        begin_stop(Stop::CpuLimit, SIGTERM);
      } else if (limits.wall_seconds && wall >= *limits.wall_seconds) {
        begin_stop(Stop::WallLimit, SIGTERM);
      } else if (limits.memory_bytes && read_memory() > *limits.memory_bytes) {
        begin_stop(Stop::MemoryLimit, SIGTERM);
      } else if (main_done && live > 0) {
        // The command ended and left processes running: they end with it.
        w.left_behind = live;
        begin_stop(Stop::None, SIGTERM);
      }
    } else if (Clock::now() - memory_read > std::chrono::milliseconds(100)) {
      read_memory();
    }
    if (phase == Phase::Terminating && seconds_since(terminated_at) >= limits.grace_seconds) {
      if (live > 0) w.killed = true;
      phase = Phase::Killing;
    }
    if (phase == Phase::Killing) signal_tree(SIGKILL);
    if (phase == Phase::Running && Clock::now() - memory_read > std::chrono::milliseconds(100)) read_memory();

    // Sleep until output comes, a signal, or the next reading is due: half
    // the time the tree needs, at full speed on every CPU, to reach the
    // nearest limit, between 5 ms and half a second.
    double wait = 0.5;
    if (phase == Phase::Running) {
      wait = std::min(wait, (limits.cpu_seconds - cpu) / cpus / 2);
      if (limits.wall_seconds) wait = std::min(wait, (*limits.wall_seconds - wall) / 2);
    } else {
      wait = phase == Phase::Terminating ? std::min(0.05, limits.grace_seconds) : 0.01;
    }
    if (main_done && live == 0) wait = 0;  // only the pipes' last bytes are left
    wait = std::clamp(wait, main_done && live == 0 ? 0.0 : 0.005, 0.5);
    pollfd p[2];
    nfds_t n = 0;
    for (const int fd : fds)
      if (fd >= 0) p[n++] = {fd, POLLIN, 0};
    const timespec timeout{static_cast<time_t>(wait), static_cast<long>((wait - double(static_cast<time_t>(wait))) * 1e9)};
    const int ready = ppoll(p, n, &timeout, held.waiting_mask());
    if (received_signal != 0) {
      const int sig = received_signal;
      received_signal = 0;
      if (phase == Phase::Running) {
        w.interrupt_signal = sig;
        begin_stop(Stop::Interrupted, sig);
      } else {
        // Asked again: no more grace.
        w.killed = true;
        phase = Phase::Killing;
      }
    }
    if (ready <= 0) {
      // Nothing more will come once every process has ended: a pipe some
      // stranger to the tree still holds is not waited for.
      if (ready == 0 && main_done && live == 0)
        for (int& fd : fds)
          if (fd >= 0) {
            close(fd);
            fd = -1;
          }
      continue;
    }
    for (nfds_t i = 0; i < n; i++) {
      if (p[i].revents == 0) continue;
      const int which = p[i].fd == fds[0] ? 0 : 1;
      const ssize_t got = read(p[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(fds[which]);
        fds[which] = -1;
        continue;
      }
      if (!w.output_lost && !write_all(targets[which], buf, static_cast<std::size_t>(got))) w.output_lost = true;
      if (which != 0) continue;
      // Each line of standard output, timed as it arrived.
      const std::size_t lines = static_cast<std::size_t>(std::count(buf, buf + got, '\n'));
      if (lines == 0) continue;
      // The tree's time read anew, at most once a millisecond, so that a
      // solver that writes many short lines does not make its watcher busy:
      // the cgroup's, or, without one, that of the processes the last
      // reading found.
      if (Clock::now() - line_read >= std::chrono::milliseconds(1)) {
        line_read = Clock::now();
        line_cpu = user + system;
        if (cgroup) {
          if (const auto c = cgroup->cpu()) line_cpu = double(c->user_usec + c->system_usec) / 1e6;
        } else {
          rusage children{};
          getrusage(RUSAGE_CHILDREN, &children);
          const auto [waited_user, waited_system] = children_seconds(children);
          double sum = waited_user + waited_system;
          for (const pid_t p : members)
            if (const auto t = parse_stat_times(read_small("/proc/" + std::to_string(p) + "/stat")))
              sum += double(t->user + t->children_user + t->system + t->children_system) / double(ticks);
          line_cpu = std::max(line_cpu, sum);
        }
      }
      const LineTime at{line_cpu, seconds_since(start)};
      for (std::size_t l = 0; l < lines; l++) {
        if (w.lines.size() < MOST_LINES_TIMED) {
          w.lines.push_back(at);
        } else {
          w.lines_untimed++;
        }
      }
    }
  }
  w.wall = seconds_since(start);

  rusage children{}, self_after{};
  getrusage(RUSAGE_CHILDREN, &children);
  getrusage(RUSAGE_SELF, &self_after);
  if (cgroup) {
    if (const auto c = cgroup->cpu()) {
      w.user = double(c->user_usec) / 1e6;
      w.system = double(c->system_usec) / 1e6;
    }
    cgroup->remove();
  } else {
    // The children waited for, or the last reading where it saw more: a
    // time that only grows cannot have shrunk (a descendant another process
    // reaped, where this one could not become the reaper, is in the
    // reading and in no count of this process's).
    std::tie(w.user, w.system) = children_seconds(children);
    if (user + system > w.user + w.system) {
      w.user = user;
      w.system = system;
    }
  }
  peak = std::max(peak, static_cast<std::uint64_t>(children.ru_maxrss) * 1024);
  w.peak_memory = peak;
  w.watcher_cpu = seconds_of(self_after.ru_utime) - seconds_of(self_before.ru_utime) +
                  seconds_of(self_after.ru_stime) - seconds_of(self_before.ru_stime);
  return w;
}

}  // namespace platform
