#include <cpuid.h>
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/procfs.h"
#include "platform/windows.h"

namespace platform {

namespace {

// CPUID's "running under a hypervisor" bit.
std::optional<bool> under_hypervisor() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return std::nullopt;
  return (c & (1u << 31)) != 0;
}

// Whether this program runs emulated: IsWow64Process2 names the machine's
// own architecture, which differs from the program's on, for example, an
// ARM64 Windows running an x86-64 program. Older systems lack the call,
// and then it is unknown.
std::optional<bool> emulated() {
  using Get = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return std::nullopt;
  const auto get = reinterpret_cast<Get>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process2")));
  USHORT process = 0, native = 0;
  if (get == nullptr || !get(GetCurrentProcess(), &process, &native)) return std::nullopt;
  return runs_emulated(BUILT_ARCHITECTURE, windows_machine_architecture(native));
}

// The version Windows really has: RtlGetVersion is not subject to the
// compatibility answers of GetVersionEx.
std::optional<RTL_OSVERSIONINFOW> windows_version() {
  using Get = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return std::nullopt;
  const auto get = reinterpret_cast<Get>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  RTL_OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (get == nullptr || get(&v) != 0) return std::nullopt;
  return v;
}

// Wine's version when the program runs under Wine rather than Windows.
std::optional<std::string> wine_version() {
  using Get = const char*(CDECL*)();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return std::nullopt;
  const auto get = reinterpret_cast<Get>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
  if (get == nullptr || get() == nullptr) return std::nullopt;
  return std::string(get());
}

// What GetLogicalProcessorInformationEx tells of one relationship, whole.
std::vector<unsigned char> processor_information(LOGICAL_PROCESSOR_RELATIONSHIP relation) {
  DWORD size = 0;
  GetLogicalProcessorInformationEx(relation, nullptr, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetLogicalProcessorInformationEx(
          relation, reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data()), &size))
    return {};
  buffer.resize(size);
  return buffer;
}

// Calls `each` with every entry of the information.
template <typename Each>
void for_each_entry(const std::vector<unsigned char>& buffer, Each each) {
  std::size_t at = 0;
  while (at + sizeof(DWORD) * 2 <= buffer.size()) {
    const auto* entry = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(&buffer[at]);
    if (entry->Size == 0 || at + entry->Size > buffer.size()) break;
    each(*entry);
    at += entry->Size;
  }
}

// The largest data or unified cache of the highest level that CPU 0 shares.
std::optional<std::uint64_t> cache_bytes() {
  std::vector<CacheEntry> caches;
  for_each_entry(processor_information(RelationCache), [&](const auto& e) {
    const CACHE_RELATIONSHIP& c = e.Cache;
    if (c.GroupMask.Group != 0 || (c.GroupMask.Mask & 1) == 0) return;
    const char* type = c.Type == CacheInstruction ? "Instruction"
                       : c.Type == CacheData      ? "Data"
                                                  : "Unified";
    caches.push_back({std::to_string(c.Level), type, std::to_string(c.CacheSize)});
  });
  return last_level_cache(caches);
}

// A core's efficiency class: the byte after its flags, which older headers
// still call reserved.
std::int64_t efficiency_class(const PROCESSOR_RELATIONSHIP& p) { return p.Reserved[0]; }

// The name of the active power plan ("Balanced", "Power saver"), from
// powrprof.dll, loaded only for this so that the programs import no more
// than Windows' core libraries.
std::optional<std::string> power_plan() {
  const HMODULE lib = LoadLibraryW(L"powrprof.dll");
  if (lib == nullptr) return std::nullopt;
  using GetActive = DWORD(WINAPI*)(HKEY, GUID**);
  using ReadName = DWORD(WINAPI*)(HKEY, const GUID*, const GUID*, const GUID*, UCHAR*, DWORD*);
  const auto get = reinterpret_cast<GetActive>(
      reinterpret_cast<void*>(GetProcAddress(lib, "PowerGetActiveScheme")));
  const auto read = reinterpret_cast<ReadName>(
      reinterpret_cast<void*>(GetProcAddress(lib, "PowerReadFriendlyName")));
  std::optional<std::string> name;
  GUID* scheme = nullptr;
  if (get != nullptr && read != nullptr && get(nullptr, &scheme) == ERROR_SUCCESS) {
    DWORD size = 0;
    if (read(nullptr, scheme, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size >= 2) {
      std::vector<UCHAR> buffer(size);
      if (read(nullptr, scheme, nullptr, nullptr, buffer.data(), &size) == ERROR_SUCCESS) {
        std::wstring text(size / 2, L'\0');
        std::memcpy(text.data(), buffer.data(), text.size() * 2);
        text.resize(std::wcslen(text.c_str()));
        if (!text.empty()) name = narrow(text);
      }
    }
    LocalFree(scheme);
  }
  FreeLibrary(lib);
  return name;
}

// The cores' efficiency classes: the larger, the faster (Windows 10 and
// later; all 0 where the cores are alike).
std::optional<std::vector<CpuKind>> cpu_kinds() {
  std::vector<std::pair<int, std::int64_t>> classes;
  for_each_entry(processor_information(RelationProcessorCore), [&](const auto& e) {
    const PROCESSOR_RELATIONSHIP& p = e.Processor;
    for (WORD g = 0; g < p.GroupCount; g++) {
      if (p.GroupMask[g].Group != 0) continue;  // the first group's 64 CPUs only
      for (int bit = 0; bit < 64; bit++)
        if ((p.GroupMask[g].Mask >> bit) & 1) classes.emplace_back(bit, efficiency_class(p));
    }
  });
  return kinds_from_capacity(classes);
}

}  // namespace

MachineFacts read_machine() {
  MachineFacts m;
  m.cpu_model = cpuid_brand();
  m.hypervisor = under_hypervisor();
  m.emulated = emulated();
  const DWORD cpus = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (cpus > 0) {
    m.logical_cpus = static_cast<int>(cpus);
    // The processor numbers a run is seen on: 0 to the count less one.
    m.online_cpus = std::vector<int>();
    for (DWORD cpu = 0; cpu < cpus; cpu++) m.online_cpus->push_back(static_cast<int>(cpu));
  }
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (GlobalMemoryStatusEx(&memory)) m.memory_bytes = memory.ullTotalPhys;
  if (const auto v = windows_version()) {
    const std::string number = std::to_string(v->dwMajorVersion) + "." +
                               std::to_string(v->dwMinorVersion) + "." +
                               std::to_string(v->dwBuildNumber);
    m.kernel = number;
    m.os = "Windows " + number;
  } else {
    m.os = "Windows";
  }
  if (const auto wine = wine_version()) *m.os += " (Wine " + *wine + ")";
  m.cache_bytes = cache_bytes();
  m.cpu_kinds = cpu_kinds();
  m.energy_preference = power_plan();
  // Huge pages, the frequency governor, boost and the load average are not
  // things Windows tells; they stay unknown.
  return m;
}

std::optional<std::uint64_t> read_steal_ms() { return std::nullopt; }

namespace {

std::uint64_t ms_of(const FILETIME& t) {
  return ((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000;
}

}  // namespace

std::optional<std::vector<CpuKind>> read_cpu_kinds() { return cpu_kinds(); }

std::optional<CpuTimes> read_cpu_times() {
  FILETIME idle, kernel, user;
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  // Kernel time includes the idle time.
  const std::uint64_t total = ms_of(kernel) + ms_of(user);
  if (ms_of(idle) > total) return std::nullopt;
  return CpuTimes{total - ms_of(idle), total};
}

std::optional<std::uint64_t> process_cpu_ms() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return std::nullopt;
  return ms_of(kernel) + ms_of(user);
}

// Windows tells each CPU's time only through NtQuerySystemInformation,
// which kovel does not call: the others' load comes from all CPUs' time, and
// the share of a core's other thread is left unknown.
std::vector<int> core_siblings(int) { return {}; }

std::optional<std::vector<CpuTimesOf>> read_each_cpu_times() { return std::nullopt; }

std::optional<int> current_cpu() { return static_cast<int>(GetCurrentProcessorNumber()); }

std::optional<double> cpu_mhz(int) { return std::nullopt; }

std::optional<std::uint64_t> throttle_events() { return std::nullopt; }

std::optional<std::uint64_t> huge_page_bytes() { return std::nullopt; }

bool set_cpu_affinity(const std::vector<int>& cpus) {
  DWORD_PTR mask = 0;
  for (const int cpu : cpus)
    if (cpu >= 0 && cpu < static_cast<int>(sizeof(DWORD_PTR) * 8)) mask |= DWORD_PTR{1} << cpu;
  return mask != 0 && SetProcessAffinityMask(GetCurrentProcess(), mask);
}

std::optional<std::int64_t> involuntary_switches() { return std::nullopt; }

std::optional<std::uint64_t> thread_cpu_ns() {
  // In 100 ns units, counted at each tick of the scheduler.
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return std::nullopt;
  const auto units = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return (units(kernel) + units(user)) * 100;
}

PressureTotals read_pressure() { return {}; }

std::optional<std::uint64_t> thread_cpu_wait_ns() { return std::nullopt; }

}  // namespace platform
