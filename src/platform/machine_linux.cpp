// The machine's facts on Linux, read from /proc and /sys, and the
// scheduler calls only Linux has; what any POSIX system answers alike is in
// machine_posix.cpp.
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>

#include "platform/machine.h"
#include "platform/procfs.h"

namespace platform {

namespace {

// The trailing slash lets file names be appended directly, and being a std::string rather than a
// literal lets + build the path.
const std::string CPU_DIR = "/sys/devices/system/cpu/";

// The name may lead through subdirectories: CPU 0 with "cache/index2/size" reads
// /sys/devices/system/cpu/cpu0/cache/index2/size. The temporary path lives until the call returns,
// which is long enough for c_str().
std::optional<std::string> cpu_file(int cpu, const char* name) {
  return read_system_file((CPU_DIR + "cpu" + std::to_string(cpu) + "/" + name).c_str());
}

// The kinds of this machine's CPUs: the hybrid PMUs of Intel's performance
// and efficiency cores, else each CPU's capacity (ARM's big and little
// cores, and hybrid x86 machines on newer kernels).
std::optional<std::vector<CpuKind>> sys_cpu_kinds() {
  const auto core = read_system_file("/sys/devices/cpu_core/cpus");
  const auto atom = read_system_file("/sys/devices/cpu_atom/cpus");
  // Both lists are needed to tell two kinds apart. With one missing, or no kinds made of them, the
  // capacities below decide.
  if (core && atom)
    if (auto kinds = kinds_from_hybrid(*core, *atom)) return kinds;
  const auto present = read_system_file((CPU_DIR + "present").c_str());
  const auto cpus = present ? parse_cpu_list(*present) : std::nullopt;
  if (!cpus) return std::nullopt;
  std::vector<std::pair<int, std::int64_t>> capacities;
  for (const int cpu : *cpus) {
    const auto text = cpu_file(cpu, "cpu_capacity");
    const auto word = text ? parse_word(*text) : std::nullopt;
    // One CPU without a capacity voids the whole answer, since a partial list would leave that CPU
    // in no kind.
    if (!word) return std::nullopt;
    capacities.emplace_back(cpu, std::strtoll(word->c_str(), nullptr, 10));
  }
  return kinds_from_capacity(capacities);
}

std::optional<std::uint64_t> read_cache_bytes() {
  std::vector<CacheEntry> caches;
  // The kernel numbers the index directories from 0, so the first one lacking a level, type or
  // size ends the scan: with index0 to index3 present, it stops at index4. The 16 only bounds the
  // loop.
  for (int index = 0; index < 16; index++) {
    const std::string dir = "cache/index" + std::to_string(index) + "/";
    const auto level = cpu_file(0, (dir + "level").c_str());
    const auto type = cpu_file(0, (dir + "type").c_str());
    const auto size = cpu_file(0, (dir + "size").c_str());
    if (!level || !type || !size) break;
    caches.push_back({*level, *type, *size});
  }
  return last_level_cache(caches);
}

}  // namespace

MachineFacts read_machine() {
  MachineFacts m;
  // Without cpuinfo the model and the emulation stay unknown, while the hypervisor may still be
  // found below.
  if (const auto cpuinfo = read_system_file("/proc/cpuinfo")) {
    // On x86 the brand string the CPU itself gives, as on every system.
    m.cpu_model = cpuid_brand();
    if (!m.cpu_model) m.cpu_model = parse_cpu_model(*cpuinfo);
    m.hypervisor = parse_hypervisor(*cpuinfo);
    // An emulator for user programs (qemu-user, box64) shows the host's own
    // file, which describes a CPU of another kind than this program's.
    m.emulated = runs_emulated(BUILT_ARCHITECTURE, parse_cpu_architecture(*cpuinfo));
  }
  // Entered both when cpuinfo left the answer open and when it said no. This step can only turn
  // the answer to true; without the file, unknown stays unknown.
  if (!m.hypervisor || !*m.hypervisor) {
    // Non-x86 guests under Xen and others show the hypervisor here.
    if (const auto type = read_system_file("/sys/hypervisor/type"); type && parse_word(*type))
      m.hypervisor = true;
  }
  // sysconf gives -1 on failure, hence the check. The count and the list of CPU numbers come from
  // separate sources, so either may be present without the other.
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus > 0) m.logical_cpus = static_cast<int>(cpus);
  if (const auto t = read_system_file((CPU_DIR + "online").c_str())) m.online_cpus = parse_cpu_list(*t);
  if (const auto t = read_system_file("/proc/meminfo")) m.memory_bytes = parse_mem_total(*t);
  if (const auto t = read_system_file("/etc/os-release")) m.os = parse_os_name(*t);
  utsname u;
  if (uname(&u) == 0) {
    // Only a fallback, so it has to come after os-release: the bare system name, "Linux", says
    // less than the distribution's.
    if (!m.os) m.os = u.sysname;
    m.kernel = u.release;
  }
  // The file lists every mode and brackets the one in force: "always [madvise] never" means
  // madvise.
  if (const auto t = read_system_file("/sys/kernel/mm/transparent_hugepage/enabled"))
    m.transparent_hugepages = parse_selected(*t);
  if (const auto t = read_system_file("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor"))
    m.cpu_governor = parse_word(*t);
  // The two files have opposite senses: 1 in boost allows it, 1 in no_turbo forbids it. Which one
  // exists depends on the frequency driver, so both are handed over, present or not.
  m.cpu_boost = parse_boost(read_system_file("/sys/devices/system/cpu/cpufreq/boost"),
                            read_system_file("/sys/devices/system/cpu/intel_pstate/no_turbo"));
  if (const auto t = read_system_file("/proc/loadavg")) m.load_average = parse_load_average(*t);
  m.cache_bytes = read_cache_bytes();
  m.cpu_kinds = sys_cpu_kinds();
  if (const auto t = cpu_file(0, "cpufreq/scaling_driver")) m.frequency_driver = parse_word(*t);
  if (const auto t = cpu_file(0, "cpufreq/energy_performance_preference"))
    m.energy_preference = parse_word(*t);
  return m;
}

std::optional<std::vector<CpuKind>> read_cpu_kinds() { return sys_cpu_kinds(); }

namespace {

// /proc/stat's ticks in milliseconds; nothing where the tick is unknown.
std::optional<CpuTimes> times_of(const CpuTicks& ticks) {
  const long hz = sysconf(_SC_CLK_TCK);
  if (hz <= 0) return std::nullopt;
  // Multiplies before dividing to keep the precision: at 300 ticks a second, 3 ticks give 3000 /
  // 300 = 10 ms, where 1000 / 300 taken first would give 9.
  const auto ms = [&](std::uint64_t n) { return n * 1000 / static_cast<std::uint64_t>(hz); };
  return CpuTimes{ms(ticks.busy), ms(ticks.total)};
}

}  // namespace

std::optional<CpuTimes> read_cpu_times() {
  const auto t = read_system_file("/proc/stat");
  const auto ticks = t ? parse_cpu_ticks(*t) : std::nullopt;
  return ticks ? times_of(*ticks) : std::nullopt;
}

std::optional<std::vector<CpuTimesOf>> read_each_cpu_times() {
  const auto t = read_system_file("/proc/stat");
  if (!t) return std::nullopt;
  std::vector<CpuTimesOf> out;
  for (const CpuTicksOf& c : parse_each_cpu_ticks(*t))
    if (const auto times = times_of(c.ticks)) out.push_back({c.cpu, *times});
  // An unknown tick length also ends here, as times_of then yields nothing for each CPU. Callers
  // get no value rather than an empty list.
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<int> core_siblings(int cpu) {
  const auto text = cpu_file(cpu, "topology/thread_siblings_list");
  // The kernel's list includes the CPU itself, so its number is passed along to be left out: "0,8"
  // asked for CPU 0 leaves 8.
  return text ? other_threads(*text, cpu) : std::vector<int>{};
}

std::optional<int> current_cpu() {
  // A snapshot: unless the thread is pinned, the scheduler may move it right after the call.
  const int cpu = sched_getcpu();
  if (cpu < 0) return std::nullopt;
  return cpu;
}

std::optional<double> cpu_mhz(int cpu) {
  if (const auto t = cpu_file(cpu, "cpufreq/scaling_cur_freq"))
    if (const auto word = parse_word(*t)) {
      // The file counts in kHz, so 3400000 becomes 3400 MHz. Text that is no number reads as 0 and
      // falls through to cpuinfo.
      const double khz = std::strtod(word->c_str(), nullptr);
      if (khz > 0) return khz / 1000;
    }
  const auto cpuinfo = read_system_file("/proc/cpuinfo");
  return cpuinfo ? parse_cpu_mhz(*cpuinfo, cpu) : std::nullopt;
}

std::optional<std::uint64_t> throttle_events() {
  const auto present = read_system_file((CPU_DIR + "present").c_str());
  const auto cpus = present ? parse_cpu_list(*present) : std::nullopt;
  if (!cpus) return std::nullopt;
  // Stays empty until a first counter is read, which keeps "no events yet" (0) apart from "not
  // counted here" (nothing).
  std::optional<std::uint64_t> sum;
  for (const int cpu : *cpus)
    for (const char* name : {"thermal_throttle/core_throttle_count",
                             "thermal_throttle/package_throttle_count"})
      if (const auto t = cpu_file(cpu, name))
        if (const auto word = parse_word(*t)) sum = sum.value_or(0) + std::strtoull(word->c_str(), nullptr, 10);
  return sum;
}

std::optional<std::uint64_t> huge_page_bytes() {
  const auto t = read_system_file("/proc/self/smaps_rollup");
  return t ? parse_anon_huge_pages(*t) : std::nullopt;
}

bool set_cpu_affinity(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Numbers outside the fixed-size set are skipped, as CPU_SET must not be given them: {-1, 2}
  // keeps CPU 2 alone.
  for (const int cpu : cpus)
    if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_SET(cpu, &set);
  // With no usable CPU left it returns false without asking the kernel. The 0 names the calling
  // thread; threads it starts later inherit the set.
  return CPU_COUNT(&set) > 0 && sched_setaffinity(0, sizeof set, &set) == 0;
}

std::optional<std::uint64_t> read_steal_ms() {
  const auto t = read_system_file("/proc/stat");
  if (!t) return std::nullopt;
  const auto ticks = parse_steal(*t);
  const long hz = sysconf(_SC_CLK_TCK);
  // The tick length must be known to be positive before it serves as divisor: at 250 ticks a
  // second, 3 ticks are 12 ms.
  if (!ticks || hz <= 0) return std::nullopt;
  return *ticks * 1000 / static_cast<std::uint64_t>(hz);
}

PressureTotals read_pressure() {
  PressureTotals p;
  // Each total stands alone, so one missing file leaves the other's figure intact.
  if (const auto t = read_system_file("/proc/pressure/cpu")) p.cpu_us = parse_pressure_total(*t);
  if (const auto t = read_system_file("/proc/pressure/memory")) p.memory_us = parse_pressure_total(*t);
  return p;
}

std::optional<std::uint64_t> thread_cpu_wait_ns() {
  // thread-self resolves to whichever thread opens it, so the call has to be made on the very
  // thread being measured.
  const auto t = read_system_file("/proc/thread-self/schedstat");
  return t ? parse_schedstat_wait(*t) : std::nullopt;
}

}  // namespace platform
