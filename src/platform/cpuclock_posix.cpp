#include "platform/cpuclock.h"

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform {

const char* const CPU_CLOCK_CALL = "getrusage";

bool user_cpu_time(std::int64_t& micros, int& error) {
  rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    error = errno;
    return false;
  }
  micros = static_cast<std::int64_t>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec;
  return true;
}

std::string system_error_text(int code) { return std::strerror(code); }

void setup_stdio() {
  // A file size limit makes a write fail with an error to report rather
  // than end the program. The streams are binary already.
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
