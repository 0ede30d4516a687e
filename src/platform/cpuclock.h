// What the engine needs from the system: the user CPU time it is timed by,
// the text of a failed reading, and standard streams that pass bytes
// through unchanged. Each system has its own side of this layer
// (cpuclock_posix.cpp, cpuclock_windows.cpp); nothing else in the engine
// depends on the system.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The call that reads the CPU time, as messages name it.
extern const char* const CPU_CLOCK_CALL;

// User CPU time this process has used so far, in microseconds. On a failed
// reading returns false and sets `error` to the system's error code.
bool usercputime(std::int64_t& micros, int& error);

// The system's description of an error code from usercputime.
std::string clockerrortext(int error);

// The message for a failed reading, naming the call and the error:
// "cannot read the user CPU time (getrusage): ...".
inline std::string clockfailure(int error) {
  return std::string("cannot read the user CPU time (") + CPU_CLOCK_CALL +
         "): " + clockerrortext(error);
}

// Puts standard input, output and error in binary mode, so that bytes pass
// unchanged (no line-end translation, no end-of-file byte), and sets up
// what the system needs for a program that writes to them.
void setupstdio();

}  // namespace platform
