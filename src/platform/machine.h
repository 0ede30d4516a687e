// Facts about the machine a calibration runs on, as the system tells them:
// each one read where the system offers it and left empty where it does
// not, never an error. Each system has its side (machine_posix.cpp,
// machine_windows.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace platform {

// Named as calibration reports name them.
struct MachineFacts {
  std::optional<std::string> cpu_model;
  std::optional<int> logical_cpus;
  std::optional<std::uint64_t> memory_bytes;
  std::optional<std::string> os;                     // e.g. "Debian GNU/Linux 12 (bookworm)"
  std::optional<std::string> kernel;                 // kernel release
  std::optional<std::string> transparent_hugepages;  // always, madvise or never
  std::optional<std::string> cpu_governor;           // frequency governor of CPU 0
  std::optional<bool> cpu_boost;                     // may the CPU run above its base clock
  std::optional<bool> hypervisor;                    // does it run in a virtual machine
  std::optional<bool> emulated;  // does this program run emulated on a CPU of another kind
  std::optional<std::array<double, 3>> load_average;  // 1, 5 and 15 minutes
};

// Reads the facts of this machine now.
MachineFacts read_machine();

// Hypervisor steal so far, all CPUs together, in milliseconds.
std::optional<std::uint64_t> read_steal_ms();

// Involuntary context switches of this process so far.
std::optional<std::int64_t> involuntary_switches();

// The text of a small system file, or nothing when it cannot be read.
inline std::optional<std::string> read_system_file(const char* path) {
  return read_bounded(path, 4 << 20).text;
}

}  // namespace platform
