// What kovel needs from the system beyond the files: its arguments, the
// terminal, the host name, the facts of the machine, and the child process
// each calibration run takes place in. Each system has its own side
// (*_posix.cpp, *_windows.cpp); the rest of kovel does not depend on the
// system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kovel/machine.h"

namespace platform {

// The program's arguments as UTF-8, the program's name first.
std::vector<std::string> arguments(int argc, char** argv);

// Whether standard error is a terminal that can show a progress line: one
// that "\r" returns to the line's start and "\x1b[K" erases to its end.
bool progressterminal();

// This machine's host name; empty when the system does not tell it.
std::optional<std::string> hostname();

// Reads the facts of this machine now. What the system does not offer is
// left empty.
MachineFacts readmachine();

// Hypervisor steal so far, all CPUs together, in milliseconds.
std::optional<std::uint64_t> readstealms();

// Involuntary context switches of this process so far.
std::optional<std::int64_t> involuntaryswitches();

// The argument that starts this program as a calibration child: it runs
// the child's work, writes the answer on standard output and exits.
inline constexpr char CHILD_ARGUMENT[] = "--calibration-child";

// What a child's work produces: its exit status and the text it answers.
struct ChildAnswer {
  int status = 0;
  std::string text;
};
using ChildWork = ChildAnswer (*)();

// How a child run ended.
struct ChildEnd {
  std::string error;    // why it could not be started; nothing else is set then
  std::string answer;   // what it answered, its first 4 KiB
  bool exited = false;  // it exited with `status`
  int status = 0;
  std::string ended;    // otherwise how it ended, e.g. "was killed by signal 9 (Killed)"
};

// Runs `work` in a fresh child process and waits for it, calling `waiting`
// about once a second meanwhile. The child never outlives this process.
// On POSIX systems the child is a fork that calls `work`; on Windows it is
// this program started again with CHILD_ARGUMENT, whose main does the same
// work and writes its answer on standard output. `work` must not throw.
ChildEnd runchild(ChildWork work, const std::function<void()>& waiting);

}  // namespace platform
