// The record of a solver's run under kovel run: what ran, on which files,
// under which calibration and limit, on which machine, and how it ended,
// with the time of each line it wrote. The organiser reads it back to
// check the run (kovel show, kovel check-run). Its fields are described
// once, in report/solver_run_schema.h, which the writer, the reader and the
// record's JSON Schema follow; the words of its word-valued fields are the
// tables below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "kovel/report/model.h"
#include "kovel/report/schema.h"

inline constexpr char SOLVER_RUN_FORMAT[] = "kovel-run";
// Version 2 holds the output's digests, the wall time at the stop and only
// the machine's facts it describes.
inline constexpr int SOLVER_RUN_VERSION = 2;
// The largest record kovel reads: a run's lines are timed up to a limit.
inline constexpr std::size_t SOLVER_RUN_MAX_BYTES = 64u << 20;

// The figures a run is given, each defined once: the grace from the
// request to terminate to the kill and the longest one taken, the oldest
// calibration a run is made under, the longest limit taken (a year of
// CPU), and the most nurses.
inline constexpr double RUN_GRACE_SECONDS = 2;
inline constexpr double RUN_GRACE_MOST = 5;
inline constexpr double RUN_MAX_AGE_DAYS = 30;
inline constexpr double RUN_SECONDS_MOST = 365.0 * 24 * 3600;
inline constexpr int RUN_NURSES_MOST = 100000;

// The numbers of nurses a report has a limit for, in words: "30, 40, ...".
std::string nurse_counts_text();

// Where the run's limit came from.
enum class LimitSource { Report, Receipt, Seconds };
// How the solver's processes were found and counted.
enum class Counting { Cgroup, CgroupV1, ProcessTree, JobObject, WallTime, TaskClock, DelegatedCgroup };
// How the solver's own process ended.
enum class Ending { Exited, Signalled, ExitCode, Unknown };
// What stopped the solver before it ended by itself.
enum class StopCause { CpuLimit, WallLimit, MemoryLimit, Interrupted };
// What the way it was counted by can miss, if anything.
enum class CountingMisses { Nothing, LeavingTheCgroup, EndingInTheKernel, ReapedUnwaited, NotCpuTime };

// Each value's word in the record, in the enum's order: the one table the
// writer, the reader and the schema take them from.
inline constexpr const char* LIMIT_SOURCE_WORDS[] = {"report", "receipt", "seconds"};
inline constexpr const char* COUNTING_WORDS[] = {"cgroup",    "cgroup v1",  "process tree",    "job object",
                                                 "wall time", "task clock", "delegated cgroup"};
inline constexpr const char* ENDING_WORDS[] = {"exited", "signal", "exit code", "unknown"};
inline constexpr const char* STOP_CAUSE_WORDS[] = {"cpu limit", "wall limit", "memory limit", "interrupted"};
inline constexpr const char* COUNTING_MISSES_WORDS[] = {"nothing", "leaving the cgroup", "ending in the kernel",
                                                        "reaped unwaited", "cpu time"};
static_assert(std::size(LIMIT_SOURCE_WORDS) == std::size_t(LimitSource::Seconds) + 1);
static_assert(std::size(COUNTING_WORDS) == std::size_t(Counting::DelegatedCgroup) + 1);
static_assert(std::size(ENDING_WORDS) == std::size_t(Ending::Unknown) + 1);
static_assert(std::size(STOP_CAUSE_WORDS) == std::size_t(StopCause::Interrupted) + 1);
static_assert(std::size(COUNTING_MISSES_WORDS) == std::size_t(CountingMisses::NotCpuTime) + 1);
// What each way's misses mean, for show and check-run; none for Nothing.
inline constexpr const char* COUNTING_MISSES_TEXT[] = {
    "",
    "a process that moves itself into another cgroup, which root may",
    "the moments a process spends in the kernel as it ends, after its task clock stops (a few milliseconds each)",
    "the time of the processes a solver's process leaves for the system to reap (a parent that ignores SIGCHLD)",
    "the CPU time itself: the wall time stands in for it, more than the solver used where it waited and less "
    "where it ran on several CPUs"};
static_assert(std::size(COUNTING_MISSES_TEXT) == std::size(COUNTING_MISSES_WORDS));

// The table of an enum's words.
template <class E>
constexpr std::span<const char* const> words_of() {
  if constexpr (std::is_same_v<E, LimitSource>) return LIMIT_SOURCE_WORDS;
  else if constexpr (std::is_same_v<E, Counting>) return COUNTING_WORDS;
  else if constexpr (std::is_same_v<E, Ending>) return ENDING_WORDS;
  else if constexpr (std::is_same_v<E, CountingMisses>) return COUNTING_MISSES_WORDS;
  else return STOP_CAUSE_WORDS;
}
template <class E>
constexpr const char* word_of(E value) {
  return words_of<E>()[static_cast<std::size_t>(value)];
}

struct NamedFile {
  std::string path;
  std::string sha256;
  bool operator==(const NamedFile&) const = default;
};

struct LoadSample {
  double wall = 0;                    // seconds since the start
  std::optional<double> others_busy;  // the other programs' share of the CPUs' time since the last sample
  bool operator==(const LoadSample&) const = default;
};

struct LineAt {
  double cpu = 0, wall = 0;  // seconds since the start
  bool operator==(const LineAt&) const = default;
};

// The limit and what it came from: a report's (its limit for `nurses`), a
// receipt's granted limit, or the seconds given.
struct SolverLimit {
  LimitSource source = LimitSource::Seconds;
  std::optional<std::string> report_file, report_sha256, report_label, report_started;
  std::optional<int> nurses;
  double cpu = 0;                          // seconds
  std::optional<double> cpu_low, cpu_high;  // the limit's interval, from the report
  std::optional<double> wall;
  std::optional<std::uint64_t> memory;
  double grace = RUN_GRACE_SECONDS;
  bool operator==(const SolverLimit&) const = default;
};

// What the solver's processes used.
struct SolverUse {
  double user = 0, system = 0, wall = 0;
  std::optional<double> cpu_at_stop;   // CPU seconds when it was asked to terminate, where it was
  std::optional<double> wall_at_stop;  // and the wall seconds then
  std::optional<std::uint64_t> peak_memory;
  double watcher_cpu = 0;
  bool memory_held = false;  // a memory cgroup held it to its memory limit
  double cpu() const { return user + system; }
  bool operator==(const SolverUse&) const = default;
};

// How the solver ended.
struct SolverEnd {
  Ending how = Ending::Unknown;
  std::optional<int> status;               // its exit status
  std::optional<int> signal;               // the signal that ended it
  std::optional<std::uint32_t> exit_code;  // Windows' code, where it ended with one
  std::optional<StopCause> stopped_by;     // none where it ended by itself
  bool killed = false;
  std::uint64_t left_behind = 0;
  bool output_lost = false;
  std::uint64_t terminal_stops = 0;  // times the terminal stopped it with kovel (Ctrl-Z)
  double terminal_stopped = 0;       // wall seconds it was stopped so
  bool operator==(const SolverEnd&) const = default;
};

// What the solver wrote: each stream's SHA-256 and length, where the
// watcher took them.
struct SolverOutput {
  std::optional<std::string> stdout_sha256;
  std::optional<std::uint64_t> stdout_bytes;
  std::optional<std::string> stderr_sha256;
  std::optional<std::uint64_t> stderr_bytes;
  bool stdout_lost = false, stderr_lost = false;  // passing that stream on failed; the other went on
  bool terminal = false;  // its standard output was a pseudo-terminal
  bool operator==(const SolverOutput&) const = default;
};

struct SolverRun {
  int version = SOLVER_RUN_VERSION;
  std::vector<std::string> command;  // the program and its arguments
  std::vector<NamedFile> files;      // the arguments that name a file, with its digest
  SolverLimit limit;
  MachineFacts machine;
  std::vector<std::string> mismatches;  // how the machine differs from the report's, run with --force
  bool forced = false;
  std::string started, ended;  // UTC
  Counting counting = Counting::ProcessTree;
  std::string counting_note;
  CountingMisses counting_misses = CountingMisses::Nothing;
  std::optional<Counting> checked_by;    // a second way read beside it, the larger of the two counting
  std::optional<double> checked_more;    // the most seconds it read beyond the first
  SolverUse used;
  SolverEnd end;
  SolverOutput output;
  std::vector<LoadSample> load;
  std::vector<LineAt> lines;
  std::uint64_t lines_untimed = 0;
  std::vector<LineAt> error_lines;  // the same of standard error
  std::uint64_t error_lines_untimed = 0;
  std::string line_streams;  // each timed line's stream in the order they came: 'o' output, 'e' error
  bool operator==(const SolverRun&) const = default;
};

// The record as JSON, as kovel run writes it.
Document solver_run_json(const SolverRun& run);

// A record read back, or what is wrong with it ("field: reason").
std::variant<SolverRun, std::string> read_solver_run(std::string_view text);

// Whether a text is a run record (by its format name).
bool is_solver_run(std::string_view text);

// How this machine differs from the one a report was made on, in the facts
// both tell: the CPU's model, the logical CPUs, the memory (within 2 %),
// and whether it runs emulated. Empty where they agree.
std::vector<std::string> machine_mismatches(const MachineFacts& report, const MachineFacts& here);
