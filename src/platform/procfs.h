// The parsers of the files systems describe themselves in (/proc and /sys
// on Linux, CPUID's brand string): functions of the text alone, so that any
// machine's files can be fed to them, on every system. What a text does not
// say is empty, never an error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machine.h"

namespace platform {

// The CPU's model name from the text of /proc/cpuinfo. An ARM CPU is named
// from its implementer and part numbers (arm_cpu_name); a machine with
// cores of several kinds names each, "Arm Cortex-A55 + Arm Cortex-A76".
// Other processors name it under their own keys ("model name" on x86,
// "cpu model" on MIPS, "cpu" on POWER; "Model" or "Hardware", which name
// the board, on ARM systems that give no part numbers).
std::optional<std::string> parse_cpu_model(std::string_view cpuinfo);

// The name of an ARM core from the implementer and part numbers of
// /proc/cpuinfo (or the MIDR register), e.g. "Arm Cortex-A72" for 0x41 and
// 0xd08; an unknown one by its numbers, "ARM implementer 0x41 part 0xd99".
std::string arm_cpu_name(unsigned implementer, unsigned part);

// The kinds of processor kovel tells apart when it asks whether it runs
// emulated.
enum class Architecture { X86, Arm, Other };

// The architecture this program was built for.
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
inline constexpr Architecture BUILT_ARCHITECTURE = Architecture::X86;
#elif defined(__aarch64__) || defined(__arm__) || defined(_M_ARM64) || defined(_M_ARM)
inline constexpr Architecture BUILT_ARCHITECTURE = Architecture::Arm;
#else
inline constexpr Architecture BUILT_ARCHITECTURE = Architecture::Other;
#endif

// The architecture /proc/cpuinfo describes: x86 where it names a vendor_id,
// ARM where it names a CPU implementer; nothing when it says neither.
std::optional<Architecture> parse_cpu_architecture(std::string_view cpuinfo);

// The architecture of a Windows machine type (IMAGE_FILE_MACHINE_*, as
// IsWow64Process2 reports the machine's own); nothing for an unknown one.
std::optional<Architecture> windows_machine_architecture(std::uint16_t machine);

// Whether a program built for `built` runs emulated on a machine of
// `native`; nothing when the machine's architecture is unknown.
std::optional<bool> runs_emulated(Architecture built, std::optional<Architecture> native);

// Whether the CPU flags in /proc/cpuinfo include "hypervisor"; empty when
// the file lists no flags.
std::optional<bool> parse_hypervisor(std::string_view cpuinfo);

// MemTotal of /proc/meminfo, in bytes.
std::optional<std::uint64_t> parse_mem_total(std::string_view meminfo);

// The selected mode of a sysfs choice such as "always [madvise] never".
std::optional<std::string> parse_selected(std::string_view text);

// The first word of a one-line sysfs file.
std::optional<std::string> parse_word(std::string_view text);

// PRETTY_NAME (or else NAME) of /etc/os-release, unquoted.
std::optional<std::string> parse_os_name(std::string_view osrelease);

// The three load averages of /proc/loadavg.
std::optional<std::array<double, 3>> parse_load_average(std::string_view loadavg);

// Total steal time of all CPUs in /proc/stat, in clock ticks.
std::optional<std::uint64_t> parse_steal(std::string_view procstat);

// The boost setting from cpufreq's "boost" (1 = on) or, failing that,
// intel_pstate's "no_turbo" (1 = off).
std::optional<bool> parse_boost(const std::optional<std::string>& boost,
                                const std::optional<std::string>& no_turbo);

// The processor's brand string as CPUID gives it (48 bytes, padded with
// spaces and NULs), trimmed; empty when it holds no name.
std::optional<std::string> parse_cpu_brand(std::string_view brand);

// A CPU list as the kernel writes it, "0-3,8,10-11"; nothing when it is not
// one. /sys/devices/system/cpu/online is one: the CPUs online, which with
// one taken offline leave a gap ("0-2,4-7").
std::optional<std::vector<int>> parse_cpu_list(std::string_view text);

// The "some" line's total of a /proc/pressure file ("some avg10=0.00
// avg60=0.00 avg300=0.00 total=12345"), in microseconds.
std::optional<std::uint64_t> parse_pressure_total(std::string_view pressure);

// The time a task has spent runnable but waiting for a CPU, in ns: the
// second of the three numbers of its /proc/PID/schedstat ("ran waited
// timeslices"). Nothing when the text is not such a line, or where the
// kernel counts nothing (its "0 0 0" when scheduler statistics are off).
std::optional<std::uint64_t> parse_schedstat_wait(std::string_view schedstat);

// All CPUs' busy and whole time, in clock ticks, from /proc/stat's first
// line: busy is all but idle and I/O wait (guest time is already counted in
// user time).
struct CpuTicks {
  std::uint64_t busy;
  std::uint64_t total;
};
std::optional<CpuTicks> parse_cpu_ticks(std::string_view procstat);
// Every CPU's own line ("cpu3 ..."), in the file's order; a line that cannot be read
// is left out.
struct CpuTicksOf {
  int cpu;
  CpuTicks ticks;
};
std::vector<CpuTicksOf> parse_each_cpu_ticks(std::string_view procstat);

// The other hardware threads of a CPU's core, from its
// topology/thread_siblings_list ("0,4" or "0-1"): the list less the CPU
// itself; empty for a core of one thread or a text that is no list.
std::vector<int> other_threads(std::string_view siblings_list, int cpu);

// A size as the cache directory gives it ("32K", "512K", "16384K", "32M").
std::optional<std::uint64_t> parse_cache_size(std::string_view text);

// One cache of CPU 0 as /sys/devices/system/cpu/cpu0/cache/indexN tells it.
struct CacheEntry {
  std::string level;  // "1", "2", "3"
  std::string type;   // Data, Instruction or Unified
  std::string size;   // "32768K"
};
// The size of the last-level data or unified cache among them.
std::optional<std::uint64_t> last_level_cache(const std::vector<CacheEntry>& caches);

// The kinds of CPUs from each CPU's capacity, fastest first; nothing when
// all are alike or none is known.
std::optional<std::vector<CpuKind>> kinds_from_capacity(
    const std::vector<std::pair<int, std::int64_t>>& capacities);

// The kinds of a hybrid Intel machine from the CPU lists of its two PMUs
// (/sys/devices/cpu_core/cpus and cpu_atom/cpus): the performance cores
// first.
std::optional<std::vector<CpuKind>> kinds_from_hybrid(std::string_view core_cpus,
                                                      std::string_view atom_cpus);

// The CPUs of the fastest kind, in order; kinds of equal capacity count as
// one kind. None for no kinds.
std::vector<int> fastest_cpus(const std::vector<CpuKind>& kinds);

// The AnonHugePages of /proc/self/smaps_rollup, in bytes.
std::optional<std::uint64_t> parse_anon_huge_pages(std::string_view smaps_rollup);

// The "cpu MHz" of one processor in /proc/cpuinfo.
std::optional<double> parse_cpu_mhz(std::string_view cpuinfo, int cpu);

// The CPU a process last ran on: field 39 of /proc/PID/stat, counted after
// the command name, which may itself hold spaces and parentheses.
std::optional<int> parse_stat_processor(std::string_view stat);

// The CPUID brand string of this x86 CPU, trimmed; nothing on other CPUs.
std::optional<std::string> cpuid_brand();

// What /proc/PID/stat says of a process's state ('R', 'S', 'Z' for one
// that ended and was not yet waited for, ...), parent and CPU time, the
// times in clock ticks: its own, and that of the children it has waited
// for.
struct StatTimes {
  char state = '?';
  std::int64_t parent = 0;
  std::uint64_t user = 0, system = 0, children_user = 0, children_system = 0;
};
std::optional<StatTimes> parse_stat_times(std::string_view stat);

// The path of a process's cgroup in the unified hierarchy, from
// /proc/PID/cgroup (its "0::" line).
std::optional<std::string> parse_unified_cgroup(std::string_view cgroup);

// Where the unified (v2) cgroup hierarchy is mounted, from
// /proc/self/mountinfo.
std::optional<std::string> parse_cgroup2_mount(std::string_view mountinfo);

// Where a v1 cgroup hierarchy with a controller (such as "cpuacct") is
// mounted, from /proc/self/mountinfo.
std::optional<std::string> parse_cgroup1_mount(std::string_view mountinfo, std::string_view controller);

// The path of a process's cgroup in the v1 hierarchy of a controller, from
// /proc/PID/cgroup (its "N:cpu,cpuacct:/path" line).
std::optional<std::string> parse_cgroup1_path(std::string_view cgroup, std::string_view controller);

// The proportional set size of /proc/PID/smaps_rollup, in bytes: its
// resident memory, each page shared with others counted as its share.
std::optional<std::uint64_t> parse_pss(std::string_view smaps_rollup);

// A whole number alone on a line, as a cgroup's memory.current or v1's
// memory.usage_in_bytes tell it.
std::optional<std::uint64_t> parse_whole(std::string_view text);

// The processes the kernel killed for want of memory, from the "oom_kill N"
// line of a v2 cgroup's memory.events or a v1 one's memory.oom_control.
std::optional<std::uint64_t> parse_oom_kills(std::string_view events);

// The user and system CPU time of a v2 cgroup's cpu.stat, in microseconds.
struct CgroupCpu {
  std::uint64_t user_usec = 0, system_usec = 0;
};
std::optional<CgroupCpu> parse_cgroup_cpu(std::string_view cpustat);

}  // namespace platform
