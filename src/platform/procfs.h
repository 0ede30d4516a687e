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

namespace platform {

// The CPU's model name from the text of /proc/cpuinfo. Processors name it
// under different keys ("model name" on x86, "Model" or "Hardware" on ARM,
// "cpu model" on MIPS, "cpu" on POWER).
std::optional<std::string> parse_cpu_model(std::string_view cpuinfo);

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

}  // namespace platform
