// What the engine needs from the system: the user CPU time it is timed by,
// the system's text for an error code, and standard streams that pass
// bytes through unchanged. Each system has its own side of this layer
// (*_posix.cpp, *_windows.cpp); nothing else in the engine depends on the
// system.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The call that reads the CPU time, as messages name it.
extern const char* const CPU_CLOCK_CALL;

// User CPU time this process has used so far, in microseconds. On a failed
// reading returns false and sets `error` to the system's error code.
bool user_cpu_time(std::int64_t& micros, int& error);

// The system's own description of an error code that this layer handed
// back (errno on POSIX systems, GetLastError on Windows), as it gives it:
// the caller escapes it before showing it.
std::string system_error_text(int code);

// Puts standard input, output and error in binary mode, so that bytes pass
// unchanged (no line-end translation, no end-of-file byte), and sets up
// what the system needs for a program that writes to them.
void setup_stdio();

}  // namespace platform
