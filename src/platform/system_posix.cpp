/*
 * Runs a calibration child as a fork that answers through a pipe, and asks the system about the
 * terminal, the host name and signals. run_child goes from pipe to fork to a polling read loop
 * that normally ends at end of file, then reaps the child and turns its wait status into a
 * ChildEnd. The interrupt text is the state kept between calls: set_interrupt_text stores it
 * before installing the handler that reads it.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/procfs.h"
#include "platform/system.h"

namespace platform {

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool is_progress_terminal() {
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) != 0 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

namespace {

std::optional<int> columns_of(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

}  // namespace

std::optional<int> terminal_columns() { return columns_of(STDOUT_FILENO); }

std::optional<int> error_terminal_columns() { return columns_of(STDERR_FILENO); }

void hold_console_window() {}

namespace {

const char* volatile interrupt_text = nullptr;

void on_interrupt(int sig) {
  if (const char* text = interrupt_text) {
    // A handler may call only async-signal-safe functions, so the text goes out by write and not
    // by stdio, whose locks the interrupted code may hold.
    ssize_t unused = write(STDERR_FILENO, text, std::strlen(text));
    (void)unused;
  }
  // The signal stays blocked while its handler runs, so the raised one arrives on return and, with
  // the default action restored, ends the program as that signal would have.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void set_interrupt_text(const char* text) {
  interrupt_text = text;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = text != nullptr ? on_interrupt : SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

std::optional<std::string> hostname() {
  char name[256] = {};
  // One byte less than the zeroed array keeps a terminator even if a long name is cut.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

std::optional<int> process_cpu(std::int64_t process) {
  const auto stat = read_bounded(("/proc/" + std::to_string(process) + "/stat").c_str(), 4096).text;
  return stat ? parse_stat_processor(*stat) : std::nullopt;
}

ChildEnd run_child(ChildWork work, const Waiting& waiting) {
  ChildEnd end;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    end.step = ChildStep::Pipe;
    end.code = errno;
    return end;
  }
  // Output still buffered would be copied into the child and could appear twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    end.step = ChildStep::Start;
    end.code = errno;
    close(fds[0]);
    close(fds[1]);
    return end;
  }
  if (pid == 0) {
    // The child: do not outlive a parent that was stopped, and end without
    // returning into the parent's code or flushing the parent's buffers.
    close(fds[0]);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    _exit(work(fds[1]));
  }
  // While the parent held its own copy of the write end, read would never report end of file.
  close(fds[1]);

  char buf[512];
  for (;;) {
    waiting(pid);
    pollfd p{fds[0], POLLIN, 0};
    // A timeout returns 0 and goes round again, which keeps `waiting` called about once a second
    // while the child is silent.
    const int ready = poll(&p, 1, 1000);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Beyond the limit the bytes are still read but dropped, so a talkative child does not block
    // on a full pipe.
    if (end.answer.size() < 4096) end.answer.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    end.how = ChildEnd::How::Signalled;
    end.signal = WTERMSIG(status);
  } else {
    end.how = ChildEnd::How::Exited;
    end.status = WEXITSTATUS(status);
  }
  return end;
}

std::string signal_text(int signal) {
  const char* text = strsignal(signal);
  return text != nullptr ? text : "signal " + std::to_string(signal);
}

}  // namespace platform
