#include <cpuid.h>
#include <windows.h>

#include <cstring>

#include "platform/machine.h"
#include "platform/procfs.h"
#include "platform/windows.h"

namespace platform {

namespace {

// The processor's brand string from CPUID, as Windows' own tools show it.
std::optional<std::string> cpu_brand() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0x80000000, &a, &b, &c, &d) || a < 0x80000004) return std::nullopt;
  char brand[48] = {};
  for (unsigned leaf = 0; leaf < 3; leaf++) {
    __get_cpuid(0x80000002 + leaf, &a, &b, &c, &d);
    std::memcpy(brand + leaf * 16, &a, 4);
    std::memcpy(brand + leaf * 16 + 4, &b, 4);
    std::memcpy(brand + leaf * 16 + 8, &c, 4);
    std::memcpy(brand + leaf * 16 + 12, &d, 4);
  }
  return parse_cpu_brand(std::string_view(brand, sizeof brand));
}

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

}  // namespace

MachineFacts read_machine() {
  MachineFacts m;
  m.cpu_model = cpu_brand();
  m.hypervisor = under_hypervisor();
  m.emulated = emulated();
  const DWORD cpus = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (cpus > 0) m.logical_cpus = static_cast<int>(cpus);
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
  // Huge pages, the frequency governor, boost and the load average are not
  // things Windows tells; they stay unknown.
  return m;
}

std::optional<std::uint64_t> read_steal_ms() { return std::nullopt; }

std::optional<std::int64_t> involuntary_switches() { return std::nullopt; }

}  // namespace platform
