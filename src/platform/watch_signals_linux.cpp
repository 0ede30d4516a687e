// The signals a watcher takes: each interrupt counted, however fast they
// come, so that a second one always kills at once; each wakes the loop
// through a pipe of its own, as does the end of a process (SIGCHLD).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>

#include "platform/watch_linux.h"

namespace platform {

namespace {

constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<int> interrupts{0}, first_interrupt{0};
std::atomic<bool> stop_asked{false}, continued{false};
std::atomic<int> wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers need lock-free counters");

void wake() {
  const int fd = wake_fd.load();
  if (fd >= 0) {
    const int e = errno;
    [[maybe_unused]] const ssize_t n = write(fd, "x", 1);
    errno = e;
  }
}

void on_interrupt(int sig) {
  int none = 0;
  first_interrupt.compare_exchange_strong(none, sig);
  interrupts.fetch_add(1);
  wake();
}

void on_child(int) { wake(); }

void on_stop(int) {
  stop_asked = true;
  wake();
}

void on_continue(int) {
  continued = true;
  wake();
}

// The signals handled besides the interrupts, and what each does.
struct Handled {
  int signal;
  void (*handler)(int);
};
const Handled OTHERS[] = {{SIGCHLD, on_child}, {SIGTSTP, on_stop}, {SIGCONT, on_continue}, {SIGPIPE, nullptr}};

struct sigaction old_actions[std::size(INTERRUPTS) + std::size(OTHERS)];

void handle(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler != nullptr ? handler : SIG_IGN;
  sigemptyset(&action.sa_mask);
  // Each interrupt runs the handler, even one that comes while it runs.
  action.sa_flags = SA_RESTART | SA_NODEFER;
  sigaction(sig, &action, old);
}

}  // namespace

Signals::Signals() {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  wake_fd = wake_[1];
  interrupts = 0;
  first_interrupt = 0;
  stop_asked = continued = false;
  sigset_t ours;
  sigemptyset(&ours);
  for (const int sig : INTERRUPTS) sigaddset(&ours, sig);
  for (const Handled& h : OTHERS) sigaddset(&ours, h.signal);
  pthread_sigmask(SIG_UNBLOCK, &ours, &mask_);
  for (std::size_t i = 0; i < std::size(INTERRUPTS); i++) handle(INTERRUPTS[i], on_interrupt, &old_actions[i]);
  for (std::size_t i = 0; i < std::size(OTHERS); i++)
    handle(OTHERS[i].signal, OTHERS[i].handler, &old_actions[std::size(INTERRUPTS) + i]);
}

Signals::~Signals() {
  for (std::size_t i = 0; i < std::size(INTERRUPTS); i++) sigaction(INTERRUPTS[i], &old_actions[i], nullptr);
  for (std::size_t i = 0; i < std::size(OTHERS); i++)
    sigaction(OTHERS[i].signal, &old_actions[std::size(INTERRUPTS) + i], nullptr);
  pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  wake_fd = -1;
  for (const int fd : wake_)
    if (fd >= 0) close(fd);
}

void Signals::wait(double seconds) const {
  pollfd p{wake_[0], POLLIN, 0};
  const int ms = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000));
  if (poll(&p, wake_[0] >= 0 ? 1 : 0, ms) > 0) {
    char buf[256];
    while (read(wake_[0], buf, sizeof buf) > 0) {
    }
  }
}

bool Signals::take_stop() { return stop_asked.exchange(false); }

bool Signals::take_continue() { return continued.exchange(false); }

void Signals::stop_self() {
  struct sigaction deflt {}, ours {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  sigaction(SIGTSTP, &deflt, &ours);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
}

Signals::Interrupts Signals::take_interrupts() {
  Interrupts taken;
  taken.count = interrupts.exchange(0);
  // The first is kept from the first interrupt on: its handler names it
  // before it counts.
  taken.first = first_interrupt.load();
  return taken;
}

}  // namespace platform
