// The watchdog of a watch, and the mark of a watched tree's processes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/files.h"
#include "platform/proc_linux.h"
#include "platform/watch_linux.h"

namespace platform {

namespace {

// What the watchdog was told.
struct Guarded {
  pid_t group = 0;
  std::vector<std::string> cgroups;
  std::string mark;
  bool done = false;
};

Guarded read_told(int fd) {
  const std::string text = read_to_end(fd, SIZE_MAX);
  Guarded g;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() < 1) continue;
    const std::string value = line.size() > 2 ? line.substr(2) : std::string();
    switch (line[0]) {
      case 'g': g.group = static_cast<pid_t>(std::strtol(value.c_str(), nullptr, 10)); break;
      case 'c': g.cgroups.push_back(value); break;
      case 'm': g.mark = value; break;
      case 'd': g.done = true; break;
      default: break;
    }
  }
  return g;
}

// The processes whose environment holds the mark.
std::vector<pid_t> marked(const std::string& mark) {
  std::vector<pid_t> found;
  if (mark.empty()) return found;
  const std::string entry = std::string(RUN_MARK_NAME) + "=" + mark;
  if (DIR* d = opendir("/proc")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      const std::string env = read_small(std::string("/proc/") + e->d_name + "/environ");
      for (std::size_t at = 0; at < env.size();) {
        const std::size_t end = std::min(env.find('\0', at), env.size());
        if (env.compare(at, end - at, entry) == 0) found.push_back(static_cast<pid_t>(std::atol(e->d_name)));
        at = end + 1;
      }
    }
    closedir(d);
  }
  return found;
}

// Kills what is left, round after round while anything is, for at most
// five seconds; then removes the cgroups.
void end_what_is_left(const Guarded& g) {
  for (int round = 0; round < 50; round++) {
    bool any = g.group > 0 && kill(-g.group, SIGKILL) == 0;
    for (const std::string& c : g.cgroups) {
      write_small(c + "/cgroup.kill", "1");
      const std::string procs = read_small(c + "/cgroup.procs");
      for (std::size_t at = 0; at < procs.size();) {
        const std::size_t end = std::min(procs.find('\n', at), procs.size());
        if (end > at) any = kill(static_cast<pid_t>(std::atol(procs.c_str() + at)), SIGKILL) == 0 || any;
        at = end + 1;
      }
    }
    for (const pid_t p : marked(g.mark)) any = kill(p, SIGKILL) == 0 || any;
    if (!any) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (const std::string& c : g.cgroups)
    for (int tries = 0; tries < 100 && rmdir(c.c_str()) != 0 && errno == EBUSY; tries++)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The watchdog's life: its own session, the signals as a fresh program
// has them but those of a terminal, nothing of this process's open but the
// pipe; it waits for the pipe to close.
[[noreturn]] void keep_watch(int fd) {
  setsid();
  for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
  for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP}) signal(sig, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null = open("/dev/null", O_RDWR);
  for (const int std_fd : {0, 1, 2}) dup2(null, std_fd);
  if (dup2(fd, 3) < 0) _exit(1);
  if (close_range(4, ~0U, 0) != 0)
    for (int other = 4; other < 65536; other++) close(other);
  const Guarded g = read_told(3);
  if (!g.done) end_what_is_left(g);
  _exit(0);
}

}  // namespace

std::string run_mark() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(getpid()) + "-" +
         std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

std::optional<Watchdog> Watchdog::start() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  // Its parent ends at once, so that it is no child of this process: an
  // orphan goes to this process where it is a reaper, so it is none
  // meanwhile.
  int was_reaper = 0;
  prctl(PR_GET_CHILD_SUBREAPER, &was_reaper);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  const pid_t middle = fork();
  if (middle == 0) {
    close(fds[1]);
    if (fork() == 0) keep_watch(fds[0]);
    _exit(0);
  }
  close(fds[0]);
  if (middle > 0)
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  prctl(PR_SET_CHILD_SUBREAPER, was_reaper);
  if (middle < 0) {
    close(fds[1]);
    return std::nullopt;
  }
  return Watchdog(fds[1]);
}

Watchdog::~Watchdog() {
  if (fd_ < 0) return;
  tell('d', "");
  close(fd_);
}

void Watchdog::tell(char what, const std::string& text) {
  if (fd_ >= 0) write_all(fd_, std::string(1, what) + " " + text + "\n");
}

}  // namespace platform
