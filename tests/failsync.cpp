// Preloaded into a program under test: every flush of a file to its disk
// fails, as on a disk that has gone bad.
#include <cerrno>

extern "C" int fsync(int) noexcept {
  errno = EIO;
  return -1;
}
