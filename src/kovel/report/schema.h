// The report's schema as data: one descriptor per field, section by
// section, from the document down. A descriptor says the field's name, the
// format that brought it, where it lives in the model, what JSON it holds
// (its type, its range or the words it may be, whether it may be null), its
// unit and what it holds for the format's page, and, for a run's fields, how
// show writes it and its group (a condition of the run, or a reading of a
// probe).
//
// From these lists come the writer (report/write.cpp), the reader's plain
// reads with their version gates (report/read.cpp), the lines show gives of
// each run, the probes in every output, the field table of
// docs/report-format.md and the JSON Schema of each format
// (report/json_schema.cpp). The checks that relate one field to another
// are report/consistency.cpp's.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovel/report/model.h"
#include "kovel/report/probes.h"

// Documents kovel writes keep their fields in the order given, so that a
// report reads from its format and version down to its limits.
using Document = nlohmann::ordered_json;

// The JSON a field holds.
enum class Json {
  Text,     // a string
  Whole,    // a whole number within its range
  Number,   // a number within its range
  Truth,    // true or false
  CpuList,  // a list of CPU numbers, 0 to 65535
  Numbers,  // a list of `items` numbers within the range
  Object,   // an object: the fields of its section
  Array,    // a list of objects: each the fields of its section
};

// What a text field must be, besides text: a test, the words a refusal
// says it is not ("a UTC time such as ..."), and the same as a regular
// expression for the JSON Schema.
struct TextRule {
  bool (*valid)(std::string_view text);
  const char* what;
  const char* pattern;
};

// A value every report holds alike: the benchmark's work. `what` names it
// in a refusal ("the benchmark's result,"), which ends with the value.
using Constant = std::variant<std::monostate, const char*, std::uint64_t>;

// How show writes a run's condition: its value in `shown` (a pattern with
// one %s) written as `how` says.
enum class ShownAs {
  None,     // not among a run's conditions
  CpuList,  // "CPU 1" or "CPUs 0,1"
  Fixed0,   // 2450
  Percent,  // of a share: 12 %
  Count,    // 4
  MiB,      // of bytes: 60 MiB
};

// Which of a run's fields show gives in its line of conditions, and which
// are a probe's readings.
struct Group {
  enum class Kind { None, Condition, Probe } kind = Kind::None;
  ProbeKind probe = ProbeKind::Memory;
  Moment moment = Moment::Before;
  // The first format whose reading is not biased by the search: older ones
  // are shown, but not judged by.
  int judged_from = 0;
  // The last format in which it stands for its probe, where a later format
  // measures the probe by another field (0: every format since its own).
  int probe_until = 0;
};

struct Section;

inline constexpr double UNBOUNDED = std::numeric_limits<double>::infinity();

// The fastest clock a report may state, in MHz: no CPU has run faster than
// about 9,100 MHz, even overclocked under liquid nitrogen, and no CPU sold
// runs above 6,200.
inline constexpr double MHZ_MAX = 10000;

// What every field is, whatever record holds it.
struct FieldDescriptor {
  const char* name;
  int since = 1;        // the format that brought it: from it on, a report must hold it
  int from = 0;         // where older than `since`, the oldest format that may hold it
  Json type = Json::Text;
  bool nullable = false;
  double low = -UNBOUNDED, high = UNBOUNDED;  // of a number, or of each of `Numbers`
  std::size_t items = 0;                      // of `Numbers`: how many; of a list: the fewest
  std::size_t most = 0;                       // of a list: the most
  int ordered_from = 0;  // of a list of CPUs: from this format on each once, in order
  const TextRule* rule = nullptr;
  Constant constant = {};
  const char* what = "";   // a constant in words
  const Section* section = nullptr;  // of an object, or of each object of a list
  const char* unit = "";   // as the format's page names it
  const char* holds = "";  // what it holds, for the format's page
  ShownAs how = ShownAs::None;
  const char* shown = "";  // a run's condition in show, "seen on %s"
  Group group = {};

  // The oldest format that may hold it.
  constexpr int first() const { return from ? from : since; }
  // Whether it stands for the probe in a report of `format`: one of its
  // readings, of that format, and not yet measured by another field.
  constexpr bool reads_probe(ProbeKind kind, int format) const {
    return group.kind == Group::Kind::Probe && group.probe == kind && format >= first() &&
           (group.probe_until == 0 || format <= group.probe_until);
  }
};

// A section of the report: the path of its object (NAME[] for each element
// of a list) and its fields in the order they are written.
struct Section {
  const char* path;
  std::span<const FieldDescriptor* const> fields;
};

// Where a field lives in the record of its section: a member, or (for the
// machine, which holds the latency the report keeps apart, and for the
// values every report holds alike) a function that writes it. None for a
// member of a list's object that its section reads itself.
template <class R>
using Slot = std::variant<std::monostate, Document (*)(const R&), std::string R::*, std::optional<std::string> R::*,
                          bool R::*, std::optional<bool> R::*, std::int32_t R::*, std::int64_t R::*,
                          std::optional<int> R::*, std::optional<std::int64_t> R::*,
                          std::optional<std::uint64_t> R::*, double R::*, std::optional<double> R::*,
                          std::vector<int> R::*, std::optional<std::vector<int>> R::*,
                          std::optional<std::array<double, 3>> R::*,
                          std::optional<std::vector<platform::CpuKind>> R::*, Interval R::*, Summary R::*,
                          BuildFacts R::*, std::vector<RunRecord> R::*, std::vector<Warning> R::*,
                          std::vector<Limit> R::*>;

template <class R>
struct Field {
  FieldDescriptor descriptor;
  Slot<R> slot;
};

// A section's descriptors without their slots.
template <class R, std::size_t N>
constexpr std::array<const FieldDescriptor*, N> descriptors_of(const Field<R> (&fields)[N]) {
  std::array<const FieldDescriptor*, N> out{};
  for (std::size_t i = 0; i < N; i++) out[i] = &fields[i].descriptor;
  return out;
}

// The rules of text fields.
bool is_utc_time(std::string_view text);
bool is_governor_name(std::string_view text);
bool is_huge_page_mode(std::string_view text);
// A stated warning code: lower-case words joined by '-', as kovel's own
// codes are; "stable" is the verdict itself.
bool is_warning_code(std::string_view code);
// A kovel version as kovel writes one: three numbers, each in decimal
// digits without a sign or a leading zero, of at most nine digits.
bool is_kovel_version(std::string_view text);

inline constexpr TextRule UTC_TIME{is_utc_time, "a UTC time such as 2026-12-15T09:32:30Z",
                                   "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"};
inline constexpr TextRule HUGE_PAGE_MODE{is_huge_page_mode, "one of always, madvise and never",
                                         "^(always|madvise|never)$"};
inline constexpr TextRule GOVERNOR_NAME{is_governor_name, "a governor's name (lower-case letters, digits and _)",
                                        "^[a-z0-9_]{1,32}$"};
inline constexpr TextRule WARNING_CODE{is_warning_code,
                                       "a warning code (lower-case words joined by -, not \"stable\")",
                                       "^(?!stable$)(?=.{1,64}$)[a-z]+(-[a-z]+)*$"};
inline constexpr TextRule RELEASE_NAME{
    is_kovel_version, "a kovel version (such as 1.0.0)",
    "^(0|[1-9][0-9]{0,8})\\.(0|[1-9][0-9]{0,8})\\.(0|[1-9][0-9]{0,8})$"};

namespace fields {

inline constexpr double WHOLE_MAX = 9223372036854775807.0;  // INT64_MAX, as the range is written
inline constexpr double INT32_TOP = 2147483647.0;

namespace cpu_kind {
using F = Field<platform::CpuKind>;
inline constexpr F ALL[] = {
    {{.name = "cpus", .since = 2, .type = Json::CpuList, .unit = "CPU numbers", .holds = "the logical CPUs of that kind"},
     &platform::CpuKind::cpus},
    {{.name = "capacity", .since = 2, .type = Json::Whole, .low = 0, .high = WHOLE_MAX,
      .holds = "its capacity (Linux's `cpu_capacity`, the hybrid PMUs' order, Windows' efficiency class): larger "
               "is faster"},
     &platform::CpuKind::capacity},
};
inline constexpr auto DESCRIPTORS = descriptors_of(ALL);
inline constexpr Section SECTION{"machine.cpu_kinds[]", DESCRIPTORS};
}  // namespace cpu_kind

namespace latency {
using F = Field<MemoryLatency>;
inline constexpr F ALL[] = {
    {{.name = "cache_ns", .since = 2, .type = Json::Number, .low = 0.01, .high = 1e6, .unit = "ns",
      .holds = "the mean time of one dependent random access within a small block"},
     &MemoryLatency::cache_ns},
    {{.name = "table_ns", .since = 2, .type = Json::Number, .low = 0.01, .high = 1e6, .unit = "ns",
      .holds = "the same within a block of the table's size"},
     &MemoryLatency::table_ns},
    {{.name = "main_ns", .since = 2, .type = Json::Number, .low = 0.01, .high = 1e6, .unit = "ns",
      .holds = "the same within four times the table"},
     &MemoryLatency::main_ns},
    {{.name = "cache_bytes", .since = 2, .type = Json::Whole, .low = 1, .high = WHOLE_MAX, .unit = "bytes",
      .holds = "the small block: 16384"},
     &MemoryLatency::cache_bytes},
    {{.name = "table_bytes", .since = 2, .type = Json::Whole, .low = 1, .high = WHOLE_MAX, .unit = "bytes",
      .holds = "the table's block: 66448552"},
     &MemoryLatency::table_bytes},
    {{.name = "main_bytes", .since = 2, .type = Json::Whole, .low = 1, .high = WHOLE_MAX, .unit = "bytes",
      .holds = "the large block: 265794208"},
     &MemoryLatency::main_bytes},
    {{.name = "others_busy", .since = 3, .type = Json::Number, .nullable = true, .low = 0, .high = 1,
      .unit = "0 to 1",
      .holds = "the share of the other CPUs' time that other programs kept busy while the latency was measured "
               "(all CPUs' busy time less kovel's own, over all CPUs' time less the wall time); where they kept "
               "half a CPU or more busy, the cache is not judged"},
     &MemoryLatency::others_busy},
};
inline constexpr auto DESCRIPTORS = descriptors_of(ALL);
inline constexpr Section SECTION{"machine.memory_latency", DESCRIPTORS};
}  // namespace latency

namespace machine {
using F = Field<MachineFacts>;
inline constexpr F ALL[] = {
    {{.name = "cpu_model", .nullable = true,
      .holds = "on x86 the CPU's brand string from CPUID, trimmed, on Linux and Windows alike (on other CPUs the "
               "model name of `/proc/cpuinfo`); on ARM, the core named from its implementer and part numbers "
               "(`Arm Cortex-A72`, `Arm Neoverse N1`, `Apple M1 Firestorm`; an unknown one by its numbers, `ARM "
               "implementer 0x41 part 0xd99`), each kind once where there are several (`Arm Cortex-A55 + Arm "
               "Cortex-A76`)"},
     &MachineFacts::cpu_model},
    {{.name = "logical_cpus", .type = Json::Whole, .nullable = true, .low = 1, .high = 1 << 20, .unit = "CPUs",
      .holds = "online logical CPUs: how many"},
     &MachineFacts::logical_cpus},
    {{.name = "online_cpus", .since = 4, .type = Json::CpuList, .nullable = true, .ordered_from = 1,
      .unit = "CPU numbers",
      .holds = "the numbers of the online CPUs, each once, in order (Linux's `/sys/devices/system/cpu/online`, "
               "which leaves a gap where a CPU is offline: `0-2,4-7`; on Windows 0 to the count less one); as "
               "many as `logical_cpus`. A run's CPUs and the kinds' CPUs are among them"},
     &MachineFacts::online_cpus},
    {{.name = "memory_bytes", .type = Json::Whole, .nullable = true, .low = 1, .high = WHOLE_MAX, .unit = "bytes",
      .holds = "total memory"},
     &MachineFacts::memory_bytes},
    {{.name = "os", .nullable = true,
      .holds = "`PRETTY_NAME` of `/etc/os-release` (on Windows, `Windows` and the version number)"},
     &MachineFacts::os},
    {{.name = "kernel", .nullable = true, .holds = "the kernel release (on Windows, the version number)"},
     &MachineFacts::kernel},
    {{.name = "transparent_hugepages", .nullable = true, .rule = &HUGE_PAGE_MODE,
      .holds = "`always`, `madvise` or `never`"},
     &MachineFacts::transparent_hugepages},
    {{.name = "cpu_governor", .nullable = true, .rule = &GOVERNOR_NAME, .holds = "CPU 0's frequency governor"},
     &MachineFacts::cpu_governor},
    {{.name = "cpu_boost", .type = Json::Truth, .nullable = true, .holds = "whether boost (turbo) is on"},
     &MachineFacts::cpu_boost},
    {{.name = "hypervisor", .type = Json::Truth, .nullable = true, .holds = "whether it runs in a virtual machine"},
     &MachineFacts::hypervisor},
    {{.name = "load_average", .type = Json::Numbers, .nullable = true, .low = 0, .items = 3,
      .unit = "runnable tasks", .holds = "the 1, 5 and 15-minute load averages before the first run"},
     &MachineFacts::load_average},
    // Version 1 reports written before it existed leave it out.
    {{.name = "emulated", .since = 2, .from = 1, .type = Json::Truth, .nullable = true,
      .holds = "whether this `kovel` ran emulated on a CPU of another kind: on Windows from `IsWow64Process2`, on "
               "Linux when `/proc/cpuinfo` describes a CPU of another kind than the program's; absent from "
               "version 1 reports written before the field existed"},
     &MachineFacts::emulated},
    {{.name = "cache_bytes", .since = 2, .type = Json::Whole, .nullable = true, .low = 0, .high = WHOLE_MAX,
      .unit = "bytes", .holds = "the last-level cache CPU 0 shares, as the system reports it"},
     &MachineFacts::cache_bytes},
    {{.name = "cpu_kinds", .since = 2, .type = Json::Array, .nullable = true, .section = &cpu_kind::SECTION,
      .holds = "where the CPUs are of different kinds, one entry per kind, fastest first; `null` where all are "
               "alike"},
     &MachineFacts::cpu_kinds},
    {{.name = "frequency_driver", .since = 2, .nullable = true,
      .holds = "the CPU frequency driver (`intel_pstate`, `acpi-cpufreq`, ...)"},
     &MachineFacts::frequency_driver},
    {{.name = "energy_preference", .since = 2, .nullable = true,
      .holds = "the energy preference (`balance_performance`, ...); on Windows the power plan's name"},
     &MachineFacts::energy_preference},
    // The report keeps the latency beside the machine's facts: the
    // machine's writer writes it.
    {{.name = "memory_latency", .since = 2, .type = Json::Object, .nullable = true, .section = &latency::SECTION,
      .holds = "the memory latency, measured once before the runs in about 1.5 s (version 3: the three blocks "
               "walked in turn four times, each keeping its fastest walk, so that a neighbour who slows one walk "
               "does not decide); `null` where it could not be"},
     {}},
};
inline constexpr auto DESCRIPTORS = descriptors_of(ALL);
inline constexpr Section SECTION{"machine", DESCRIPTORS};
}  // namespace machine

namespace build {
using F = Field<BuildFacts>;
inline constexpr F ALL[] = {
    {{.name = "kovel_version", .rule = &RELEASE_NAME, .holds = "`kovel --version`"}, &BuildFacts::kovel_version},
    {{.name = "compiler", .holds = "the compiler and its version (`GCC 12.2.0`)"}, &BuildFacts::compiler},
    {{.name = "build_type", .holds = "CMake's build type (`Release`)"}, &BuildFacts::build_type},
    {{.name = "flags", .holds = "the compiler flags (`\"-O3 -DNDEBUG\"` for Release)"}, &BuildFacts::flags},
    {{.name = "optimised", .type = Json::Truth, .holds = "whether it was compiled with optimisation"},
     &BuildFacts::optimised},
    {{.name = "sanitizers", .type = Json::Truth, .holds = "whether it was compiled with sanitizers"},
     &BuildFacts::sanitizers},
};
inline constexpr auto DESCRIPTORS = descriptors_of(ALL);
inline constexpr Section SECTION{"build", DESCRIPTORS};
}  // namespace build

// The work is the same in every report; it has no record of its own.
namespace work {
struct Work {};
using F = Field<Work>;
extern const F ALL[4];
extern const Section SECTION;
}  // namespace work

namespace run {
using F = Field<RunRecord>;
constexpr Group condition{Group::Kind::Condition};
constexpr Group reading(ProbeKind probe, Moment moment, int judged_from = 0, int probe_until = 0) {
  return {Group::Kind::Probe, probe, moment, judged_from, probe_until};
}
inline constexpr F ALL[] = {
    {{.name = "msecs", .type = Json::Whole, .low = 1, .high = INT32_TOP, .unit = "ms",
      .holds = "the user CPU time of the search plus one, as the benchmark measures it"},
     &RunRecord::msecs},
    {{.name = "wall_ms", .type = Json::Whole, .low = 1, .high = WHOLE_MAX, .unit = "ms",
      .holds = "the wall time of the search"},
     &RunRecord::wall_ms},
    {{.name = "involuntary_switches", .type = Json::Whole, .nullable = true, .low = 0, .high = WHOLE_MAX,
      .unit = "switches", .holds = "context switches forced on the child during the search"},
     &RunRecord::involuntary_switches},
    {{.name = "steal_ms", .type = Json::Whole, .nullable = true, .low = 0, .high = WHOLE_MAX, .unit = "ms",
      .holds = "hypervisor steal of all CPUs during the search"},
     &RunRecord::steal_ms},
    {{.name = "affinity", .since = 2, .type = Json::CpuList, .nullable = true, .ordered_from = 3,
      .unit = "CPU numbers", .holds = "the CPUs the run was kept on (the fastest kind), `null` where it was not kept",
      .how = ShownAs::CpuList, .shown = "kept on %s", .group = condition},
     &RunRecord::affinity},
    {{.name = "cpus", .since = 2, .type = Json::CpuList, .nullable = true, .ordered_from = 3,
      .unit = "CPU numbers", .holds = "the CPUs it was seen on, each once", .how = ShownAs::CpuList,
      .shown = "seen on %s", .group = condition},
     &RunRecord::cpus},
    {{.name = "mhz", .since = 2, .type = Json::Number, .nullable = true, .low = 0.001, .high = MHZ_MAX,
      .unit = "MHz", .holds = "the mean clock of those CPUs while it ran", .how = ShownAs::Fixed0, .shown = "%s MHz",
      .group = condition},
     &RunRecord::mhz},
    {{.name = "others_busy", .since = 2, .type = Json::Number, .nullable = true, .low = 0, .high = 1,
      .unit = "0 to 1",
      .holds = "the share of the other CPUs' time that other programs kept busy: the busy time of the CPUs the "
               "run was not on, over their whole time, from each CPU's line of `/proc/stat` (a program sharing "
               "the run's own CPU shows in `wall_ms` instead); on Windows, and where the run was on every CPU, all "
               "CPUs' busy time less the run's own, over all CPUs' time less the run's CPU",
      .how = ShownAs::Percent, .shown = "other CPUs %s busy", .group = condition},
     &RunRecord::others_busy},
    {{.name = "sibling_busy", .since = 3, .type = Json::Number, .nullable = true, .low = 0, .high = 1,
      .unit = "0 to 1",
      .holds = "the share of the time of the other hardware threads of the run's physical core that was busy "
               "during it (Linux: `topology/thread_siblings_list` and each CPU's line of `/proc/stat`); `null` "
               "where the core runs one thread, and on Windows",
      .how = ShownAs::Percent, .shown = "its core's other threads %s busy", .group = condition},
     &RunRecord::sibling_busy},
    {{.name = "throttle_events", .since = 2, .type = Json::Whole, .nullable = true, .low = 0, .high = WHOLE_MAX,
      .unit = "events", .holds = "the thermal-throttling events during it", .how = ShownAs::Count,
      .shown = "%s throttling events", .group = condition},
     &RunRecord::throttle_events},
    {{.name = "huge_page_bytes", .since = 2, .type = Json::Whole, .nullable = true, .low = 0, .high = WHOLE_MAX,
      .unit = "bytes", .holds = "how much of its table huge pages backed", .how = ShownAs::MiB,
      .shown = "%s on huge pages", .group = condition},
     &RunRecord::huge_page_bytes},
    {{.name = "memory_before_ns", .since = 4, .type = Json::Number, .nullable = true, .low = 0.5, .high = 1e6,
      .unit = "ns",
      .holds = "the machine's memory just before the search: the mean time of one dependent random access within "
               "a block of the table's size, along a random path of 200,000 lines laid before the search, in the "
               "child's CPU time; from version 5 the path is walked once untimed before each timed walk, so that the "
               "walk after the search, which pushed it out of the caches, meets it as the walk before did",
      .group = reading(ProbeKind::Memory, Moment::Before)},
     &RunRecord::memory_before_ns},
    // Before format 5 the walk after the search met a path the search had
    // pushed out of the caches, and read slower than the walk before it.
    {{.name = "memory_after_ns", .since = 4, .type = Json::Number, .nullable = true, .low = 0.5, .high = 1e6,
      .unit = "ns", .holds = "the same just after the search",
      .group = reading(ProbeKind::Memory, Moment::After, 5)},
     &RunRecord::memory_after_ns},
    {{.name = "clock_before_ns", .since = 4, .type = Json::Number, .nullable = true, .low = 0.001, .high = 1e6,
      .unit = "ns",
      .holds = "the machine's clock just before the search: the mean time of one step of a dependent chain of "
               "64-bit multiply-adds, 50,000,000 of them, in the child's CPU time (on Windows, counted at each "
               "tick of the scheduler)",
      .group = reading(ProbeKind::Clock, Moment::Before)},
     &RunRecord::clock_before_ns},
    {{.name = "clock_after_ns", .since = 4, .type = Json::Number, .nullable = true, .low = 0.001, .high = 1e6,
      .unit = "ns", .holds = "the same just after the search", .group = reading(ProbeKind::Clock, Moment::After)},
     &RunRecord::clock_after_ns},
    {{.name = "cpu_pressure_ms", .since = 4, .type = Json::Whole, .nullable = true, .low = 0, .high = WHOLE_MAX,
      .unit = "ms",
      .holds = "how long some task waited for a CPU during the search: the growth of the `some` total of Linux's "
               "`/proc/pressure/cpu`; `null` where the system does not count it",
      .group = reading(ProbeKind::CpuWaits, Moment::During, 0, 5)},
     &RunRecord::cpu_pressure_ms},
    {{.name = "memory_pressure_ms", .since = 4, .type = Json::Whole, .nullable = true, .low = 0, .high = WHOLE_MAX,
      .unit = "ms", .holds = "the same for memory (`/proc/pressure/memory`)",
      .group = reading(ProbeKind::MemoryWaits, Moment::During)},
     &RunRecord::memory_pressure_ms},
    {{.name = "cpu_wait_ms", .since = 6, .type = Json::Whole, .nullable = true, .low = 0, .high = WHOLE_MAX,
      .unit = "ms",
      .holds = "how long the search itself was ready to run but waited for its CPU during the search: the "
               "growth of the run delay the scheduler counts for the search's own thread (Linux's "
               "`/proc/thread-self/schedstat`), read just outside the search's clock; `null` where the system "
               "does not count it (Windows). From version 6 the CPU waits and `cpu-contention` are judged by it: "
               "`cpu_pressure_ms`, by which versions 4 and 5 judge the CPU waits, is weighted over all the CPUs, "
               "and shows a fraction of the search's own wait where the other CPUs are busy",
      .group = reading(ProbeKind::CpuWaits, Moment::During, 6)},
     &RunRecord::cpu_wait_ms},
};
inline constexpr auto DESCRIPTORS = descriptors_of(ALL);
inline constexpr Section SECTION{"runs[]", DESCRIPTORS};
}  // namespace run

namespace interval {
using F = Field<Interval>;
inline constexpr F ALL[] = {
    {{.name = "low", .since = 3, .type = Json::Whole, .low = 1, .high = INT32_TOP, .unit = "ms",
      .holds = "its fast end, a run's `msecs`"},
     &Interval::low},
    {{.name = "high", .since = 3, .type = Json::Whole, .low = 1, .high = INT32_TOP, .unit = "ms",
      .holds = "its slow end, a run's `msecs`"},
     &Interval::high},
    {{.name = "coverage", .since = 3, .type = Json::Number, .unit = "0 to 1",
      .holds = "the probability that it holds the median: 1 − 2·P(Bin(n, ½) ≤ k−1); 0 for one run, 0.75 for "
               "three"},
     &Interval::coverage},
    {{.name = "widened", .since = 6, .type = Json::Number, .low = 1, .high = 2, .unit = "ratio",
      .holds = "how many times wider than [x(k), x(n+1−k)] it is drawn about the median (each end's distance from "
               "the median times this, rounded outward to a whole ms; `coverage` is that of runs that vary "
               "independently), allowing for runs that resemble their neighbours: √((1 + r′)/(1 − r′)), r′ the lag-one rank correlation corrected for "
               "its bias in few runs, r + (1 + 4·max(r, 0))/n, held within 0 and 0.6 (at most twice as wide); 1 where the runs do not "
               "resemble their neighbours, or are fewer than 6 ([warnings.md](warnings.md))"},
     &Interval::widened},
    {{.name = "neighbour_correlation", .since = 6, .type = Json::Number, .nullable = true, .low = -1, .high = 1,
      .unit = "−1 to 1",
      .holds = "the lag-one rank correlation r of the runs in the order they ran, which widens it; `null` below "
               "6 runs, or where all the runs are alike"},
     &Interval::neighbours},
};
inline constexpr auto DESCRIPTORS = descriptors_of(ALL);
inline constexpr Section SECTION{"summary.interval", DESCRIPTORS};
}  // namespace interval

namespace summary {
using F = Field<Summary>;
inline constexpr F ALL[] = {
    {{.name = "min", .type = Json::Whole, .low = 1, .high = INT32_TOP, .unit = "ms",
      .holds = "the fastest run's `msecs`"},
     &Summary::min},
    {{.name = "median", .type = Json::Whole, .low = 1, .high = INT32_TOP, .unit = "ms",
      .holds = "the median `msecs` (of an even number of runs, the mean of the middle two rounded down)"},
     &Summary::median},
    {{.name = "max", .type = Json::Whole, .low = 1, .high = INT32_TOP, .unit = "ms",
      .holds = "the slowest run's `msecs`"},
     &Summary::max},
    {{.name = "spread", .type = Json::Number, .unit = "ratio", .holds = "max / min"}, &Summary::spread},
    {{.name = "calls_per_second", .type = Json::Number, .unit = "calls/s",
      .holds = "search calls per second at the median"},
     &Summary::calls_per_second},
    {{.name = "interval", .since = 3, .type = Json::Object, .section = &interval::SECTION,
      .holds = "the median's interval: [x(k), x(n+1−k)] of the sorted runs, k the largest ≤ n/2 with coverage at "
               "least 0.95, else 1 ([warnings.md](warnings.md))"},
     &Summary::interval},
    {{.name = "precision", .since = 3, .type = Json::Number, .unit = "ratio",
      .holds = "how far the median may be off: max(median − low, high − median) / median"},
     &Summary::precision},
};
inline constexpr auto DESCRIPTORS = descriptors_of(ALL);
inline constexpr Section SECTION{"summary", DESCRIPTORS};
}  // namespace summary

namespace warning {
using F = Field<Warning>;
inline constexpr F ALL[] = {
    {{.name = "code", .rule = &WARNING_CODE, .holds = "the warning's code"}, &Warning::code},
    {{.name = "message", .holds = "what was seen and what to do"}, &Warning::message},
};
inline constexpr auto DESCRIPTORS = descriptors_of(ALL);
inline constexpr Section SECTION{"warnings[]", DESCRIPTORS};
}  // namespace warning

namespace limit {
using F = Field<Limit>;
inline constexpr F ALL[] = {
    {{.name = "nurses", .type = Json::Whole, .low = 0, .high = INT32_TOP, .unit = "nurses",
      .holds = "30, 40, 50, 60, 80, 100 or 120"},
     &Limit::nurses},
    {{.name = "seconds", .type = Json::Number, .unit = "s", .holds = "the time per stage, to the hundredth"},
     &Limit::seconds},
    {{.name = "low", .since = 3, .type = Json::Number, .unit = "s",
      .holds = "the same for the interval's low end"},
     &Limit::low},
    {{.name = "high", .since = 3, .type = Json::Number, .unit = "s",
      .holds = "the same for the interval's high end"},
     &Limit::high},
};
inline constexpr auto DESCRIPTORS = descriptors_of(ALL);
inline constexpr Section SECTION{"limits[]", DESCRIPTORS};
}  // namespace limit

namespace top {
using F = Field<Report>;
extern const F ALL[12];
extern const Section SECTION;
}  // namespace top

}  // namespace fields

// The name of the field a member of a record holds, among the record's
// fields: name_of(fields::run::ALL, &RunRecord::msecs) is "msecs".
template <class R, std::size_t N, class T>
constexpr const char* name_of(const Field<R> (&fields)[N], T R::*member) {
  for (const Field<R>& f : fields)
    if (const auto* m = std::get_if<T R::*>(&f.slot); m && *m == member) return f.descriptor.name;
  return "";
}

// The format that brought the field a member of a record holds.
template <class R, std::size_t N, class T>
constexpr int since_of(const Field<R> (&fields)[N], T R::*member) {
  for (const Field<R>& f : fields)
    if (const auto* m = std::get_if<T R::*>(&f.slot); m && *m == member) return f.descriptor.since;
  return 1;
}

// Every section, from the document down.
std::span<const Section* const> report_sections();

// The descriptor of a field of a section by its name; nullptr where the
// section has none.
const FieldDescriptor* field_named(const Section& section, std::string_view name);

// The path of a field of a section: "runs[].msecs", "label".
std::string field_path(const Section& section, const FieldDescriptor& field);
