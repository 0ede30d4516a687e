// Facts about the machine and the build that a calibration was taken on.
// The parsers take the text of the system files, so that they can be fed
// any machine's files; a fact the system does not offer is empty, never an
// error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct MachineFacts {
  std::optional<std::string> cpumodel;
  std::optional<int> logicalcpus;
  std::optional<std::uint64_t> memorybytes;
  std::optional<std::string> os;             // e.g. "Debian GNU/Linux 12 (bookworm)"
  std::optional<std::string> kernel;         // kernel release
  std::optional<std::string> hugepages;      // transparent huge pages: always, madvise, never
  std::optional<std::string> governor;       // CPU frequency governor of CPU 0
  std::optional<bool> boost;                 // whether the CPU may run above its base clock
  std::optional<bool> hypervisor;            // whether it runs in a virtual machine
  std::optional<std::array<double, 3>> loadaverage;  // 1, 5 and 15 minutes
};

struct BuildFacts {
  std::string version;    // kovel's version
  std::string compiler;   // name and version
  std::string buildtype;  // e.g. Release
  std::string flags;      // optimisation and instrumentation flags
  bool optimised;         // compiled with optimisation
  bool sanitizers;        // compiled with sanitizers
};

// The CPU's model name from the text of /proc/cpuinfo. Processors name it
// under different keys ("model name" on x86, "Model" or "Hardware" on ARM,
// "cpu model" on MIPS, "cpu" on POWER).
std::optional<std::string> parsecpumodel(std::string_view cpuinfo);

// Whether the CPU flags in /proc/cpuinfo include "hypervisor"; empty when
// the file lists no flags.
std::optional<bool> parsehypervisor(std::string_view cpuinfo);

// MemTotal of /proc/meminfo, in bytes.
std::optional<std::uint64_t> parsememtotal(std::string_view meminfo);

// The selected mode of a sysfs choice such as "always [madvise] never".
std::optional<std::string> parseselected(std::string_view text);

// The first word of a one-line sysfs file.
std::optional<std::string> parseword(std::string_view text);

// PRETTY_NAME (or else NAME) of /etc/os-release, unquoted.
std::optional<std::string> parseosname(std::string_view osrelease);

// The three load averages of /proc/loadavg.
std::optional<std::array<double, 3>> parseloadavg(std::string_view loadavg);

// Total steal time of all CPUs in /proc/stat, in clock ticks.
std::optional<std::uint64_t> parsesteal(std::string_view procstat);

// The boost setting from cpufreq's "boost" (1 = on) or, failing that,
// intel_pstate's "no_turbo" (1 = off).
std::optional<bool> parseboost(std::optional<std::string> boost,
                               std::optional<std::string> noturbo);

// The text of a small system file, or empty when it cannot be read.
std::optional<std::string> readsystemfile(const char* path);

// The facts of this build of kovel.
BuildFacts buildfacts();
