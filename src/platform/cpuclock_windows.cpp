#include "platform/cpuclock.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/windows.h"

namespace platform {

const char* const CPU_CLOCK_CALL = "GetProcessTimes";

bool user_cpu_time(std::int64_t& micros, int& error) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    error = static_cast<int>(GetLastError());
    return false;
  }
  // 100-nanosecond units.
  const std::uint64_t ticks = (static_cast<std::uint64_t>(user.dwHighDateTime) << 32) | user.dwLowDateTime;
  micros = static_cast<std::int64_t>(ticks / 10);
  return true;
}

std::string system_error_text(int code) { return windows_error_text(static_cast<DWORD>(code)); }

void setup_stdio() {
  // Text mode would turn "\n" into "\r\n" on output and stop reading input
  // at a Ctrl-Z byte; the programs' bytes are the same on every system.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The console shows the UTF-8 the programs write; its own code page comes
  // back when the program ends.
  static const UINT before = GetConsoleOutputCP();
  if (before != 0 && before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    std::atexit([] { SetConsoleOutputCP(before); });
}

}  // namespace platform
