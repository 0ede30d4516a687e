// Facts about the machine a calibration runs on, as the system tells them:
// each one read where the system offers it and left empty where it does
// not, never an error. Each system has its side: machine_linux.cpp with
// machine_posix.cpp, and machine_windows.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

// CPUs of one kind: performance or efficiency cores, or the big and the
// little cores of an ARM chip. `capacity` orders the kinds, the larger the
// faster: Linux's cpu_capacity, or Windows' efficiency class.
struct CpuKind {
  std::vector<int> cpus;
  std::int64_t capacity;
  bool operator==(const CpuKind&) const = default;
};

// Named as calibration reports name them.
struct MachineFacts {
  std::optional<std::string> cpu_model;
  std::optional<int> logical_cpus;                   // online logical CPUs: how many
  std::optional<std::vector<int>> online_cpus;       // and their numbers, which a run's CPUs are
  std::optional<std::uint64_t> memory_bytes;
  std::optional<std::string> os;                     // e.g. "Debian GNU/Linux 12 (bookworm)"
  std::optional<std::string> kernel;                 // kernel release
  std::optional<std::string> transparent_hugepages;  // always, madvise or never
  std::optional<std::string> cpu_governor;           // frequency governor of CPU 0
  std::optional<bool> cpu_boost;                     // may the CPU run above its base clock
  std::optional<bool> hypervisor;                    // does it run in a virtual machine
  std::optional<bool> emulated;  // does this program run emulated on a CPU of another kind
  std::optional<std::array<double, 3>> load_average;  // 1, 5 and 15 minutes
  std::optional<std::uint64_t> cache_bytes;  // the last-level cache CPU 0 shares
  std::optional<std::vector<CpuKind>> cpu_kinds;  // fastest first; none where all are alike
  std::optional<std::string> frequency_driver;   // e.g. intel_pstate, acpi-cpufreq
  std::optional<std::string> energy_preference;  // e.g. balance_performance; a Windows power plan
  bool operator==(const MachineFacts&) const = default;
};

// The kinds of this machine's CPUs, fastest first (MachineFacts::cpu_kinds
// alone, for a run that keeps itself on the fastest).
std::optional<std::vector<CpuKind>> read_cpu_kinds();

// All CPUs' time so far, busy and in all, in milliseconds.
struct CpuTimes {
  std::uint64_t busy_ms;
  std::uint64_t total_ms;
};
std::optional<CpuTimes> read_cpu_times();

// Each CPU's time so far, busy and in all; nothing where the system does
// not tell each CPU's.
struct CpuTimesOf {
  int cpu;
  CpuTimes times;
};
std::optional<std::vector<CpuTimesOf>> read_each_cpu_times();

// The other hardware threads of the core that holds a CPU; empty where the
// core runs one thread or the system does not tell.
std::vector<int> core_siblings(int cpu);

// The CPU time (user and system) this process has spent, in milliseconds.
std::optional<std::uint64_t> process_cpu_ms();

// The logical CPU this thread runs on now.
std::optional<int> current_cpu();

// The clock of one logical CPU now, in MHz, where the system tells it.
std::optional<double> cpu_mhz(int cpu);

// Thermal-throttling events of all CPUs so far, where the system counts
// them.
std::optional<std::uint64_t> throttle_events();

// How much of this process's memory huge pages back now, in bytes.
std::optional<std::uint64_t> huge_page_bytes();

// Keeps this process on the given logical CPUs. False when the system
// refuses or cannot.
bool set_cpu_affinity(const std::vector<int>& cpus);

// Reads the facts of this machine now.
MachineFacts read_machine();

// The CPU time the calling thread has spent, in nanoseconds (as finely as
// the system counts it), for probes of a fraction of a second.
std::optional<std::uint64_t> thread_cpu_ns();

// How long, in all, some task has waited for a CPU and for memory, as
// Linux's pressure stall information counts it ("some" totals), in
// microseconds; nothing where the system does not count it.
struct PressureTotals {
  std::optional<std::uint64_t> cpu_us, memory_us;
};
PressureTotals read_pressure();

// How long the calling thread has been runnable but waiting for a CPU, in
// nanoseconds, as the scheduler counts it for this thread alone (on Linux
// /proc/thread-self/schedstat): unlike the pressure totals, not diluted by
// the machine's other CPUs. Nothing where the system does not count it.
std::optional<std::uint64_t> thread_cpu_wait_ns();

// Hypervisor steal so far, all CPUs together, in milliseconds.
std::optional<std::uint64_t> read_steal_ms();

// Involuntary context switches of this process so far.
std::optional<std::int64_t> involuntary_switches();

// The text of a small system file, or nothing when it cannot be read.
inline std::optional<std::string> read_system_file(const char* path) {
  return read_bounded(path, 4 << 20).text;
}

}  // namespace platform
