// The record of a solver's run under kovel run: what ran, on which files,
// under which calibration and limit, on which machine, and how it ended,
// with the time of each line it wrote. The organiser reads it back to
// check the run (kovel show, kovel check-run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovel/report/model.h"
#include "kovel/report/schema.h"

inline constexpr char SOLVER_RUN_FORMAT[] = "kovel-run";
inline constexpr int SOLVER_RUN_VERSION = 1;
// The largest record kovel reads: a run's lines are timed up to a limit.
inline constexpr std::size_t SOLVER_RUN_MAX_BYTES = 64u << 20;

// Where the run's limit came from.
enum class LimitSource { Report, Receipt, Seconds };

struct NamedFile {
  std::string path;
  std::string sha256;
};

struct LoadSample {
  double wall;                       // seconds since the start
  std::optional<double> others_busy;  // the other programs' share of the CPUs' time since the last sample
};

struct LineAt {
  double cpu, wall;  // seconds since the start
};

struct SolverRun {
  int version = SOLVER_RUN_VERSION;
  std::vector<std::string> command;  // the program and its arguments
  std::vector<NamedFile> files;      // the arguments that name a file, with its digest

  // The limit and what it came from: a report's (its limit for `nurses`),
  // a receipt's granted limit, or the seconds given.
  LimitSource source = LimitSource::Seconds;
  std::optional<std::string> report_file, report_sha256, report_label, report_started;
  std::optional<int> nurses;
  double cpu_limit = 0;                          // seconds
  std::optional<double> limit_low, limit_high;   // the limit's interval, from the report
  std::optional<double> wall_limit;
  std::optional<std::uint64_t> memory_limit;
  double grace = 2;

  MachineFacts machine;
  std::vector<std::string> mismatches;  // how the machine differs from the report's, run with --force
  bool forced = false;

  std::string started, ended;  // UTC
  std::string accounting;      // "cgroup", "cgroup v1", "process tree", "job object" or "wall time"
  std::string accounting_note;
  double user = 0, system = 0, wall = 0;
  std::optional<double> stop_cpu;  // CPU seconds when it was asked to terminate, where it was
  std::optional<std::uint64_t> peak_memory;
  double watcher_cpu = 0;

  std::string ended_how;  // "exited", "signal", "exit code", "unknown"
  std::optional<int> status;      // its exit status
  std::optional<int> signal;      // the signal that ended it
  std::optional<std::uint32_t> exit_code;  // Windows' code, where it ended with one
  std::string stopped_by;  // "", "cpu limit", "wall limit", "memory limit", "interrupted"
  bool killed = false;
  std::uint64_t left_behind = 0;
  bool output_lost = false;

  std::vector<LoadSample> load;
  std::vector<LineAt> lines;
  std::uint64_t lines_untimed = 0;
};

std::string limit_source_words(LimitSource source);

Document solver_run_json(const SolverRun& run);

// A record read back, or what is wrong with it.
std::variant<SolverRun, std::string> read_solver_run(std::string_view text);

// Whether a text is a run record (by its format name).
bool is_solver_run(std::string_view text);

// How this machine differs from the one a report was made on, in the facts
// both tell: the CPU's model, the logical CPUs, the memory (within 2 %),
// and whether it runs emulated. Empty where they agree.
std::vector<std::string> machine_mismatches(const MachineFacts& report, const MachineFacts& here);

// How far past the limit a run may have been asked to end and still have
// kept to it: readings come at most a few hundredths of a second apart
// near a limit.
inline constexpr double STOP_LATE_SECONDS = 0.1;

// An organiser's check of a run against the calibration report it claims:
// each finding, whether the run passes it, and the words for it.
struct RunFinding {
  bool passes;
  std::string words;
};
struct RunCheck {
  std::vector<RunFinding> findings;
  bool complies() const;
};

// Checks that the run was made under this report (its digest), on its
// machine, after it, within its limit for the run's nurses (or the limit
// the record names, where it came from a receipt or the organiser's
// seconds) or held to it by kovel, within its wall limit, and, given the
// instance's digest, on that instance.
RunCheck check_run(const SolverRun& run, const Report& report, const std::string& report_sha256,
                   const std::optional<std::string>& instance_sha256);
