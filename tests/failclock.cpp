// Preloaded into a program under test: every resource-usage reading fails.
#include <sys/resource.h>

#include <cerrno>

extern "C" int getrusage(int, struct rusage*) noexcept {
  errno = EPERM;
  return -1;
}
