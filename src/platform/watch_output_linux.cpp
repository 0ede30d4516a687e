// The output of a watched command passed on: a thread for each stream
// reads the command's pipe and writes what came to this process's own
// stream, waiting as long as that stream makes it wait (a full pipe, a
// terminal paused, a non-blocking descriptor), so that the output waits
// and the watcher's loop, and its limits, never do.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/watch_linux.h"

namespace platform {

namespace {

// Writes all of it, waiting where the descriptor is not ready; false where
// it cannot be written (a closed pipe, a full disk).
bool write_through(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

Passing::Passing(int out, int err, LineLog& lines) : from_{out, err}, lines_(lines) {
  if (pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
  // The threads take no signal: the watcher's own thread handles them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  for (int i = 0; i < 2; i++) threads_[i] = std::thread(&Passing::pass, this, i);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Passing::~Passing() {
  finish();
  for (const int fd : stop_)
    if (fd >= 0) close(fd);
}

void Passing::finish() {
  if (stop_[1] >= 0) write_through(stop_[1], "x", 1);
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void Passing::pass(int which) {
  const int to = which == 0 ? STDOUT_FILENO : STDERR_FILENO;
  const int from = from_[which];
  char buf[65536];
  bool stopping = false;
  for (;;) {
    if (!stopping) {
      pollfd p[2] = {{from, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, stop_[0] >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Told to stop: what the pipe holds now is read, no more.
      if (p[1].revents != 0) {
        stopping = true;
        fcntl(from, F_SETFL, fcntl(from, F_GETFL) | O_NONBLOCK);
      }
    }
    const ssize_t got = read(from, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const auto size = static_cast<std::size_t>(got);
    lines_.passed(which == 0 ? Stream::Out : Stream::Err, buf, size);
    if (!lost_[which] && !write_through(to, buf, size)) lost_[which] = true;
  }
  close(from);
}

}  // namespace platform
