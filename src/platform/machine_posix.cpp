#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/machine.h"
#include "platform/procfs.h"

namespace platform {

MachineFacts read_machine() {
  MachineFacts m;
  if (const auto cpuinfo = read_system_file("/proc/cpuinfo")) {
    m.cpu_model = parse_cpu_model(*cpuinfo);
    m.hypervisor = parse_hypervisor(*cpuinfo);
    // An emulator for user programs (qemu-user, box64) shows the host's own
    // file, which describes a CPU of another kind than this program's.
    m.emulated = runs_emulated(BUILT_ARCHITECTURE, parse_cpu_architecture(*cpuinfo));
  }
  if (!m.hypervisor || !*m.hypervisor) {
    // Non-x86 guests under Xen and others show the hypervisor here.
    if (const auto type = read_system_file("/sys/hypervisor/type"); type && parse_word(*type))
      m.hypervisor = true;
  }
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus > 0) m.logical_cpus = static_cast<int>(cpus);
  if (const auto t = read_system_file("/proc/meminfo")) m.memory_bytes = parse_mem_total(*t);
  if (const auto t = read_system_file("/etc/os-release")) m.os = parse_os_name(*t);
  utsname u;
  if (uname(&u) == 0) {
    if (!m.os) m.os = u.sysname;
    m.kernel = u.release;
  }
  if (const auto t = read_system_file("/sys/kernel/mm/transparent_hugepage/enabled"))
    m.transparent_hugepages = parse_selected(*t);
  if (const auto t = read_system_file("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor"))
    m.cpu_governor = parse_word(*t);
  m.cpu_boost = parse_boost(read_system_file("/sys/devices/system/cpu/cpufreq/boost"),
                            read_system_file("/sys/devices/system/cpu/intel_pstate/no_turbo"));
  if (const auto t = read_system_file("/proc/loadavg")) m.load_average = parse_load_average(*t);
  return m;
}

std::optional<std::uint64_t> read_steal_ms() {
  const auto t = read_system_file("/proc/stat");
  if (!t) return std::nullopt;
  const auto ticks = parse_steal(*t);
  const long hz = sysconf(_SC_CLK_TCK);
  if (!ticks || hz <= 0) return std::nullopt;
  return *ticks * 1000 / static_cast<std::uint64_t>(hz);
}

std::optional<std::int64_t> involuntary_switches() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  return usage.ru_nivcsw;
}

}  // namespace platform
