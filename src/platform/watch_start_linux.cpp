// The start of a watched command: its process forked with pipes for its
// output, in a process group of its own, ended with this process, and held
// before it runs its program until the watcher has it counted.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/watch_linux.h"

namespace platform {

namespace {

// The signals whose handling the watcher changes, put back to a fresh
// program's in the command's process.
constexpr int HANDLED[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGPIPE, SIGTSTP, SIGCONT};

void report_errno(int fd) {
  const int e = errno;
  write_all(fd, std::string_view(reinterpret_cast<const char*>(&e), sizeof e));
}

// The command's process: its own process group, the signals as a fresh
// program has them, the output into the pipes; it waits for the word to
// run its program and reports a failed exec by its errno on `failed`. Only
// async-signal-safe calls from the fork on.
[[noreturn]] void become_command(char* const* argv, char* const* envp, int out, int err, int go, int failed,
                                  const sigset_t& mask) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  for (const int sig : HANDLED) sigaction(sig, &deflt, nullptr);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  char word = 0;
  while (read(go, &word, 1) < 0 && errno == EINTR) {
  }
  if (word != 'g') _exit(127);  // the watcher gave up on it
  if (dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
    report_errno(failed);
    _exit(127);
  }
  execvpe(argv[0], argv, envp);
  report_errno(failed);
  _exit(127);
}

}  // namespace

namespace {

// A pseudo-terminal for the command's standard output: its side this
// process reads and the command's, which passes bytes unchanged (no "\r"
// before each "\n") and is never the command's controlling terminal; as
// wide as this process's own terminal, where it has one.
bool open_terminal(int ends[2]) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  char name[128];
  int slave = -1;
  if (grantpt(master) == 0 && unlockpt(master) == 0 && ptsname_r(master, name, sizeof name) == 0)
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  if (slave < 0 || tcgetattr(slave, &mode) != 0) {
    const int e = errno;
    close(master);
    if (slave >= 0) close(slave);
    errno = e;
    return false;
  }
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) ioctl(master, TIOCSWINSZ, &size);
  ends[0] = master;
  ends[1] = slave;
  return true;
}

}  // namespace

std::optional<Launch> Launch::start(const std::vector<std::string>& command, const sigset_t& mask, bool terminal,
                                    const std::string& mark, ChildEnd& end) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // This process's environment, and the mark of the watched tree.
  const std::string marked = std::string(RUN_MARK_NAME) + "=" + mark;
  const std::string name = std::string(RUN_MARK_NAME) + "=";
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; e++)
    if (std::strncmp(*e, name.c_str(), name.size()) != 0) envp.push_back(*e);
  envp.push_back(const_cast<char*>(marked.c_str()));
  envp.push_back(nullptr);
  end.how = ChildEnd::How::NotStarted;
  end.step = ChildStep::Pipe;
  Launch l;
  int pipes[4][2];
  for (int i = 0; i < 4; i++) {
    if (i == 0 && terminal ? open_terminal(pipes[i]) : pipe2(pipes[i], O_CLOEXEC) == 0) continue;
    end.code = errno;
    for (int j = 0; j < i; j++) close(pipes[j][0]), close(pipes[j][1]);
    return std::nullopt;
  }
  int* const out = pipes[0];
  int* const err = pipes[1];
  int* const go = pipes[2];
  int* const failed = pipes[3];
  std::fflush(nullptr);
  // No handler of the watcher's runs in the command's process before it
  // puts the signals back as a fresh program has them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = fork();
  if (pid == 0) become_command(argv.data(), envp.data(), out[1], err[1], go[0], failed[1], mask);
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  for (const int fd : {out[1], err[1], go[0], failed[1]}) close(fd);
  if (pid < 0) {
    for (const int fd : {out[0], err[0], go[1], failed[0]}) close(fd);
    end.step = ChildStep::Start;
    end.code = fork_errno;
    return std::nullopt;
  }
  setpgid(pid, pid);
  l.pid_ = pid;
  l.out_ = out[0];
  l.err_ = err[0];
  l.go_ = go[1];
  l.failed_ = failed[0];
  return l;
}

Launch::Launch(Launch&& other) noexcept
    : pid_(other.pid_), out_(other.out_), err_(other.err_), go_(other.go_), failed_(other.failed_) {
  other.pid_ = -1;
  other.out_ = other.err_ = other.go_ = other.failed_ = -1;
}

// A process never released is told to give up, and waited for.
Launch::~Launch() {
  for (const int fd : {out_, err_, failed_})
    if (fd >= 0) close(fd);
  if (go_ >= 0) {
    close(go_);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

int Launch::take_out() { return std::exchange(out_, -1); }

int Launch::take_err() { return std::exchange(err_, -1); }

int Launch::release() {
  write_all(go_, "g");
  close(std::exchange(go_, -1));
  int exec_errno = 0;
  long n;
  while ((n = read(failed_, &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  close(std::exchange(failed_, -1));
  if (n != static_cast<long>(sizeof exec_errno)) return 0;
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  return exec_errno;
}

}  // namespace platform
