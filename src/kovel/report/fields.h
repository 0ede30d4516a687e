// The report's fields, one list per section: each field's name as the JSON
// spells it and the format version that brought it. The writer writes
// them in this order, the reader reads them by these names (a field
// missing from a report of its version or a later one refuses the report;
// an older report may lack it), and the tests hold the writer, the reader
// and the report-format page to these lists. Adding a field is one entry
// here, its line in the writer and the reader, and a row on the page.
#pragma once

#include <span>

struct FieldName {
  const char* name;
  int since = 1;  // the format version that brought it
};

// A section of the report: the path of its object (NAME[] for each element
// of an array), and its fields in the order they are written.
struct Section {
  const char* path;
  std::span<const FieldName> fields;
};

namespace fields {

namespace top {
inline constexpr FieldName FORMAT{"format"}, VERSION{"version"}, LABEL{"label"}, STARTED{"started"},
    MACHINE{"machine"}, BUILD{"build"}, WORK{"work"}, RUNS{"runs"}, SUMMARY{"summary"}, WARNINGS{"warnings"},
    LIMITS{"limits"};
inline constexpr FieldName ALL[] = {FORMAT, VERSION, LABEL, STARTED, MACHINE, BUILD,
                                    WORK,   RUNS,    SUMMARY, WARNINGS, LIMITS};
}  // namespace top

namespace machine {
inline constexpr FieldName CPU_MODEL{"cpu_model"}, LOGICAL_CPUS{"logical_cpus"}, ONLINE_CPUS{"online_cpus", 4},
    MEMORY_BYTES{"memory_bytes"},
    OS{"os"}, KERNEL{"kernel"}, TRANSPARENT_HUGEPAGES{"transparent_hugepages"}, CPU_GOVERNOR{"cpu_governor"},
    CPU_BOOST{"cpu_boost"}, HYPERVISOR{"hypervisor"}, LOAD_AVERAGE{"load_average"},
    // Version 1 reports written before it existed leave it out.
    EMULATED{"emulated", 2}, CACHE_BYTES{"cache_bytes", 2}, CPU_KINDS{"cpu_kinds", 2},
    FREQUENCY_DRIVER{"frequency_driver", 2}, ENERGY_PREFERENCE{"energy_preference", 2},
    MEMORY_LATENCY{"memory_latency", 2};
inline constexpr FieldName ALL[] = {CPU_MODEL,  LOGICAL_CPUS, ONLINE_CPUS, MEMORY_BYTES,     OS,
                                    KERNEL,     TRANSPARENT_HUGEPAGES, CPU_GOVERNOR, CPU_BOOST,
                                    HYPERVISOR, LOAD_AVERAGE, EMULATED,         CACHE_BYTES,
                                    CPU_KINDS,  FREQUENCY_DRIVER, ENERGY_PREFERENCE, MEMORY_LATENCY};
}  // namespace machine

namespace cpu_kind {
inline constexpr FieldName CPUS{"cpus", 2}, CAPACITY{"capacity", 2};
inline constexpr FieldName ALL[] = {CPUS, CAPACITY};
}  // namespace cpu_kind

namespace latency {
inline constexpr FieldName CACHE_NS{"cache_ns", 2}, TABLE_NS{"table_ns", 2}, MAIN_NS{"main_ns", 2},
    CACHE_BYTES{"cache_bytes", 2}, TABLE_BYTES{"table_bytes", 2}, MAIN_BYTES{"main_bytes", 2},
    OTHERS_BUSY{"others_busy", 3};
inline constexpr FieldName ALL[] = {CACHE_NS,    TABLE_NS,   MAIN_NS,    CACHE_BYTES,
                                    TABLE_BYTES, MAIN_BYTES, OTHERS_BUSY};
}  // namespace latency

namespace build {
inline constexpr FieldName VERSION{"kovel_version"}, COMPILER{"compiler"}, BUILD_TYPE{"build_type"},
    FLAGS{"flags"}, OPTIMISED{"optimised"}, SANITIZERS{"sanitizers"};
inline constexpr FieldName ALL[] = {VERSION, COMPILER, BUILD_TYPE, FLAGS, OPTIMISED, SANITIZERS};
}  // namespace build

namespace work {
inline constexpr FieldName POSITION{"position"}, RESULT{"result"}, CALLS{"calls"}, STORES{"stores"};
inline constexpr FieldName ALL[] = {POSITION, RESULT, CALLS, STORES};
}  // namespace work

namespace run {
inline constexpr FieldName MSECS{"msecs"}, WALL_MS{"wall_ms"}, INVOLUNTARY_SWITCHES{"involuntary_switches"},
    STEAL_MS{"steal_ms"}, AFFINITY{"affinity", 2}, CPUS{"cpus", 2}, MHZ{"mhz", 2}, OTHERS_BUSY{"others_busy", 2},
    SIBLING_BUSY{"sibling_busy", 3}, THROTTLE_EVENTS{"throttle_events", 2}, HUGE_PAGE_BYTES{"huge_page_bytes", 2},
    MEMORY_BEFORE_NS{"memory_before_ns", 4}, MEMORY_AFTER_NS{"memory_after_ns", 4},
    CLOCK_BEFORE_NS{"clock_before_ns", 4}, CLOCK_AFTER_NS{"clock_after_ns", 4},
    CPU_PRESSURE_MS{"cpu_pressure_ms", 4}, MEMORY_PRESSURE_MS{"memory_pressure_ms", 4};
inline constexpr FieldName ALL[] = {MSECS,           WALL_MS,          INVOLUNTARY_SWITCHES, STEAL_MS,
                                    AFFINITY,        CPUS,             MHZ,                  OTHERS_BUSY,
                                    SIBLING_BUSY,    THROTTLE_EVENTS,  HUGE_PAGE_BYTES,      MEMORY_BEFORE_NS,
                                    MEMORY_AFTER_NS, CLOCK_BEFORE_NS,  CLOCK_AFTER_NS,       CPU_PRESSURE_MS,
                                    MEMORY_PRESSURE_MS};
}  // namespace run

namespace summary {
inline constexpr FieldName MIN{"min"}, MEDIAN{"median"}, MAX{"max"}, SPREAD{"spread"},
    CALLS_PER_SECOND{"calls_per_second"}, INTERVAL{"interval", 3}, PRECISION{"precision", 3};
inline constexpr FieldName ALL[] = {MIN, MEDIAN, MAX, SPREAD, CALLS_PER_SECOND, INTERVAL, PRECISION};
}  // namespace summary

namespace interval {
inline constexpr FieldName LOW{"low", 3}, HIGH{"high", 3}, COVERAGE{"coverage", 3};
inline constexpr FieldName ALL[] = {LOW, HIGH, COVERAGE};
}  // namespace interval

namespace warning {
inline constexpr FieldName CODE{"code"}, MESSAGE{"message"};
inline constexpr FieldName ALL[] = {CODE, MESSAGE};
}  // namespace warning

namespace limit {
inline constexpr FieldName NURSES{"nurses"}, SECONDS{"seconds"}, LOW{"low", 3}, HIGH{"high", 3};
inline constexpr FieldName ALL[] = {NURSES, SECONDS, LOW, HIGH};
}  // namespace limit

}  // namespace fields

// Every section, from the document down.
inline constexpr Section REPORT_SECTIONS[] = {
    {"", fields::top::ALL},
    {"machine", fields::machine::ALL},
    {"machine.cpu_kinds[]", fields::cpu_kind::ALL},
    {"machine.memory_latency", fields::latency::ALL},
    {"build", fields::build::ALL},
    {"work", fields::work::ALL},
    {"runs[]", fields::run::ALL},
    {"summary", fields::summary::ALL},
    {"summary.interval", fields::interval::ALL},
    {"warnings[]", fields::warning::ALL},
    {"limits[]", fields::limit::ALL},
};
