#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "kovel/machine.h"
#include "platform/system.h"

namespace platform {

MachineFacts readmachine() {
  MachineFacts m;
  const auto cpuinfo = readsystemfile("/proc/cpuinfo");
  if (cpuinfo) {
    m.cpumodel = parsecpumodel(*cpuinfo);
    m.hypervisor = parsehypervisor(*cpuinfo);
  }
  if (!m.hypervisor || !*m.hypervisor) {
    // Non-x86 guests under Xen and others show the hypervisor here.
    if (const auto type = readsystemfile("/sys/hypervisor/type"); type && parseword(*type))
      m.hypervisor = true;
  }
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus > 0) m.logicalcpus = static_cast<int>(cpus);
  if (const auto t = readsystemfile("/proc/meminfo")) m.memorybytes = parsememtotal(*t);
  if (const auto t = readsystemfile("/etc/os-release")) m.os = parseosname(*t);
  utsname u;
  if (uname(&u) == 0) {
    if (!m.os) m.os = u.sysname;
    m.kernel = u.release;
  }
  if (const auto t = readsystemfile("/sys/kernel/mm/transparent_hugepage/enabled"))
    m.hugepages = parseselected(*t);
  if (const auto t = readsystemfile("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor"))
    m.governor = parseword(*t);
  m.boost = parseboost(readsystemfile("/sys/devices/system/cpu/cpufreq/boost"),
                       readsystemfile("/sys/devices/system/cpu/intel_pstate/no_turbo"));
  if (const auto t = readsystemfile("/proc/loadavg")) m.loadaverage = parseloadavg(*t);
  return m;
}

std::optional<std::uint64_t> readstealms() {
  const auto t = readsystemfile("/proc/stat");
  if (!t) return std::nullopt;
  const auto ticks = parsesteal(*t);
  const long hz = sysconf(_SC_CLK_TCK);
  if (!ticks || hz <= 0) return std::nullopt;
  return *ticks * 1000 / static_cast<std::uint64_t>(hz);
}

std::optional<std::int64_t> involuntaryswitches() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  return usage.ru_nivcsw;
}

}  // namespace platform
