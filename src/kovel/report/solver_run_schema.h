// The run record's schema as data: one descriptor per field, section by
// section, from the record down. A descriptor says the field's name, the
// record version that brought it, where it lives in the record, what JSON
// it holds (its type, its range or the words it may be, whether it may be
// null), and its unit and what it holds for the record's JSON Schema.
//
// From these lists come the writer and the reader, with its version gates
// (report/solver_run.cpp), and docs/schema/run-N.json (solver_run_schema,
// made by kovel-generate). The checks of one field against another (a CPU
// time beyond the wall time, a line after the end) are the reader's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "kovel/report/schema.h"
#include "kovel/report/solver_run.h"

// The JSON a record field holds.
enum class RecordJson {
  Constant,  // the text `constant`, the same in every record
  Text,      // a string, kept to its rule where it has one
  Texts,     // a list of strings
  Whole,     // a whole number within its range
  Number,    // a number within its range
  Truth,     // true or false
  Word,      // one of `words`
  Object,    // an object: the fields of its section
  Objects,   // a list of objects: each the fields of its section
  Pairs,     // a list of [CPU seconds, wall seconds]
};

struct RecordSection;

struct RecordField {
  const char* name;
  int since = 1;  // the record version that brought it: from it on, a record must hold it
  RecordJson type = RecordJson::Text;
  bool nullable = false;
  double low = 0, high = UNBOUNDED;  // of a number or a whole number, or of each of a pair
  bool above_low = false;            // low itself is out of range
  bool micro = false;                // seconds, written to the microsecond the system counts in
  const TextRule* rule = nullptr;    // of a text, from version `rule_since`
  int rule_since = 1;
  std::span<const char* const> words = {};  // of a word
  const char* constant = "";                // of a constant
  const RecordSection* section = nullptr;   // of an object, or of each object of a list
  std::size_t fewest = 0;                   // of a list
  const char* unit = "";
  const char* holds = "";
};

// A section of the record: the path of its object (NAME[] for each element
// of a list), its fields in the order they are written, and the last
// version in which it may hold fields of no descriptor, which the reader
// passes over (version 1 kept the whole of a report's machine section).
struct RecordSection {
  const char* path;
  std::span<const RecordField* const> fields;
  int open_until = 0;
};

// Where a field lives in its record: a member; none for a constant.
template <class R>
using RecordSlot =
    std::variant<std::monostate, std::string R::*, std::optional<std::string> R::*, std::vector<std::string> R::*,
                 bool R::*, std::optional<bool> R::*, int R::*, std::optional<int> R::*, std::uint64_t R::*,
                 std::optional<std::uint64_t> R::*, std::optional<std::uint32_t> R::*, double R::*,
                 std::optional<double> R::*, LimitSource R::*, Counting R::*, Ending R::*,
                 std::optional<StopCause> R::*, CountingMisses R::*, std::optional<Counting> R::*, SolverLimit R::*, SolverUse R::*, SolverEnd R::*, SolverOutput R::*,
                 MachineFacts R::*, std::vector<NamedFile> R::*, std::vector<LoadSample> R::*,
                 std::vector<LineAt> R::*>;

template <class R>
struct RecordEntry {
  RecordField field;
  RecordSlot<R> slot;
};

template <class R, std::size_t N>
constexpr std::array<const RecordField*, N> record_fields_of(const RecordEntry<R> (&entries)[N]) {
  std::array<const RecordField*, N> out{};
  for (std::size_t i = 0; i < N; i++) out[i] = &entries[i].field;
  return out;
}

// The most seconds a record's reading may hold: about 32 years, longer
// than any run; a figure beyond it is no reading.
inline constexpr double RECORD_SECONDS_MOST = 1e9;

bool is_sha256_hex(std::string_view text);
inline constexpr TextRule SHA256_HEX{is_sha256_hex, "a SHA-256 digest (64 lower-case hex digits)", "^[0-9a-f]{64}$"};
bool is_line_streams(std::string_view text);
inline constexpr TextRule LINE_STREAMS{is_line_streams, "the letters o and e alone", "^[oe]*$"};

namespace record_fields {

inline constexpr double WHOLE_MOST = 9223372036854775807.0;  // INT64_MAX, as the range is written

namespace file {
using E = RecordEntry<NamedFile>;
inline constexpr E ALL[] = {
    {{.name = "path", .holds = "the argument, or what follows its '='"}, &NamedFile::path},
    {{.name = "sha256", .rule = &SHA256_HEX, .rule_since = 2,
      .holds = "its SHA-256 (in version 1, also why none was taken)"},
     &NamedFile::sha256},
};
inline constexpr auto FIELDS = record_fields_of(ALL);
inline constexpr RecordSection SECTION{"files[]", FIELDS};
}  // namespace file

namespace limit {
using E = RecordEntry<SolverLimit>;
inline constexpr E ALL[] = {
    {{.name = "source", .type = RecordJson::Word, .words = LIMIT_SOURCE_WORDS,
      .holds = "where the limit came from: the report's for the nurses, the organiser's receipt, or --seconds"},
     &SolverLimit::source},
    {{.name = "report_file", .nullable = true, .holds = "the calibration report, as named"}, &SolverLimit::report_file},
    {{.name = "report_sha256", .nullable = true, .rule = &SHA256_HEX, .holds = "its SHA-256"},
     &SolverLimit::report_sha256},
    {{.name = "report_label", .nullable = true, .holds = "its label"}, &SolverLimit::report_label},
    {{.name = "report_started", .nullable = true, .rule = &UTC_TIME, .holds = "when its calibration started"},
     &SolverLimit::report_started},
    {{.name = "nurses", .type = RecordJson::Whole, .nullable = true, .low = 1, .high = RUN_NURSES_MOST,
      .unit = "nurses", .holds = "whose limit applies"},
     &SolverLimit::nurses},
    {{.name = "cpu_s", .type = RecordJson::Number, .high = RUN_SECONDS_MOST, .above_low = true, .unit = "s",
      .holds = "the CPU limit, user and system, of the whole process tree"},
     &SolverLimit::cpu},
    {{.name = "cpu_low_s", .type = RecordJson::Number, .nullable = true, .high = RUN_SECONDS_MOST, .unit = "s",
      .holds = "the report's limit from its interval's fast end"},
     &SolverLimit::cpu_low},
    {{.name = "cpu_high_s", .type = RecordJson::Number, .nullable = true, .high = RUN_SECONDS_MOST, .unit = "s",
      .holds = "the same from its slow end"},
     &SolverLimit::cpu_high},
    {{.name = "wall_s", .type = RecordJson::Number, .nullable = true, .high = RUN_SECONDS_MOST, .above_low = true,
      .unit = "s", .holds = "the wall limit"},
     &SolverLimit::wall},
    {{.name = "memory_bytes", .type = RecordJson::Whole, .nullable = true, .low = 1, .high = WHOLE_MOST,
      .unit = "bytes", .holds = "the memory limit of the whole tree"},
     &SolverLimit::memory},
    {{.name = "grace_s", .type = RecordJson::Number, .high = 3600, .unit = "s",
      .holds = "from the request to terminate, at a limit, to the kill"},
     &SolverLimit::grace},
};
inline constexpr auto FIELDS = record_fields_of(ALL);
inline constexpr RecordSection SECTION{"limit", FIELDS};
}  // namespace limit

// The machine's facts, as a calibration report names them: those a run is
// checked by (the CPU, the logical CPUs, the memory, emulation) and those
// that bear on its speed. Version 1 kept the report's whole section.
namespace machine {
using E = RecordEntry<MachineFacts>;
inline constexpr E ALL[] = {
    {{.name = "cpu_model", .nullable = true, .holds = "the CPU's model, as calibrate reads it"},
     &MachineFacts::cpu_model},
    {{.name = "logical_cpus", .type = RecordJson::Whole, .nullable = true, .low = 1, .high = 1 << 20,
      .unit = "CPUs", .holds = "online logical CPUs"},
     &MachineFacts::logical_cpus},
    {{.name = "memory_bytes", .type = RecordJson::Whole, .nullable = true, .low = 1, .high = WHOLE_MOST,
      .unit = "bytes", .holds = "total memory"},
     &MachineFacts::memory_bytes},
    {{.name = "os", .nullable = true, .holds = "the system"}, &MachineFacts::os},
    {{.name = "kernel", .nullable = true, .holds = "the kernel release"}, &MachineFacts::kernel},
    {{.name = "transparent_hugepages", .nullable = true, .rule = &HUGE_PAGE_MODE,
      .holds = "`always`, `madvise` or `never`"},
     &MachineFacts::transparent_hugepages},
    {{.name = "cpu_governor", .nullable = true, .rule = &GOVERNOR_NAME, .holds = "CPU 0's frequency governor"},
     &MachineFacts::cpu_governor},
    {{.name = "cpu_boost", .type = RecordJson::Truth, .nullable = true, .holds = "whether boost (turbo) is on"},
     &MachineFacts::cpu_boost},
    {{.name = "hypervisor", .type = RecordJson::Truth, .nullable = true,
      .holds = "whether it runs in a virtual machine"},
     &MachineFacts::hypervisor},
    {{.name = "emulated", .type = RecordJson::Truth, .nullable = true,
      .holds = "whether kovel ran emulated on a CPU of another kind"},
     &MachineFacts::emulated},
    {{.name = "cache_bytes", .type = RecordJson::Whole, .nullable = true, .high = WHOLE_MOST, .unit = "bytes",
      .holds = "the last-level cache CPU 0 shares"},
     &MachineFacts::cache_bytes},
    {{.name = "frequency_driver", .nullable = true, .holds = "the CPU frequency driver"},
     &MachineFacts::frequency_driver},
    {{.name = "energy_preference", .nullable = true, .holds = "the energy preference, or Windows' power plan"},
     &MachineFacts::energy_preference},
};
inline constexpr auto FIELDS = record_fields_of(ALL);
inline constexpr RecordSection SECTION{"machine", FIELDS, 1};
}  // namespace machine

namespace used {
using E = RecordEntry<SolverUse>;
inline constexpr E ALL[] = {
    {{.name = "user_s", .type = RecordJson::Number, .high = RECORD_SECONDS_MOST, .micro = true, .unit = "s",
      .holds = "user CPU time of the whole tree"},
     &SolverUse::user},
    {{.name = "system_s", .type = RecordJson::Number, .high = RECORD_SECONDS_MOST, .micro = true, .unit = "s",
      .holds = "system CPU time of the whole tree"},
     &SolverUse::system},
    {{.name = "wall_s", .type = RecordJson::Number, .high = RECORD_SECONDS_MOST, .micro = true, .unit = "s",
      .holds = "from the start to the last process's end"},
     &SolverUse::wall},
    {{.name = "cpu_at_stop_s", .type = RecordJson::Number, .nullable = true, .high = RECORD_SECONDS_MOST,
      .micro = true, .unit = "s", .holds = "the tree's CPU time when it was asked to terminate"},
     &SolverUse::cpu_at_stop},
    {{.name = "wall_at_stop_s", .since = 2, .type = RecordJson::Number, .nullable = true,
      .high = RECORD_SECONDS_MOST, .micro = true, .unit = "s", .holds = "the wall time then"},
     &SolverUse::wall_at_stop},
    {{.name = "peak_memory_bytes", .type = RecordJson::Whole, .nullable = true, .high = WHOLE_MOST, .unit = "bytes",
      .holds = "the tree's largest resident memory seen"},
     &SolverUse::peak_memory},
    {{.name = "watcher_cpu_s", .type = RecordJson::Number, .high = RECORD_SECONDS_MOST, .micro = true, .unit = "s",
      .holds = "kovel's own CPU time while it watched, not charged to the solver"},
     &SolverUse::watcher_cpu},
    {{.name = "memory_held", .since = 2, .type = RecordJson::Truth,
      .holds = "whether a memory cgroup held the tree to its memory limit (memory.max), where one was set"},
     &SolverUse::memory_held},
};
inline constexpr auto FIELDS = record_fields_of(ALL);
inline constexpr RecordSection SECTION{"used", FIELDS};
}  // namespace used

namespace end {
using E = RecordEntry<SolverEnd>;
inline constexpr E ALL[] = {
    {{.name = "how", .type = RecordJson::Word, .words = ENDING_WORDS,
      .holds = "how the solver's own process ended: it exited, a signal ended it, Windows gave an exit code, or "
               "it cannot be told"},
     &SolverEnd::how},
    {{.name = "status", .type = RecordJson::Whole, .nullable = true, .high = 255, .holds = "its exit status"},
     &SolverEnd::status},
    {{.name = "signal", .type = RecordJson::Whole, .nullable = true, .low = 1, .high = 127,
      .holds = "the signal that ended it"},
     &SolverEnd::signal},
    {{.name = "exit_code", .type = RecordJson::Whole, .nullable = true, .high = 4294967295.0,
      .holds = "Windows' exit code"},
     &SolverEnd::exit_code},
    {{.name = "stopped_by", .type = RecordJson::Word, .nullable = true, .words = STOP_CAUSE_WORDS,
      .holds = "what stopped it, null where it ended by itself"},
     &SolverEnd::stopped_by},
    {{.name = "killed", .type = RecordJson::Truth, .holds = "whether a process outlived the grace and was killed"},
     &SolverEnd::killed},
    {{.name = "left_behind", .type = RecordJson::Whole, .high = WHOLE_MOST, .unit = "processes",
      .holds = "processes still running when the solver's own ended, ended with it"},
     &SolverEnd::left_behind},
    {{.name = "output_lost", .type = RecordJson::Truth, .holds = "whether passing its output on failed"},
     &SolverEnd::output_lost},
    {{.name = "terminal_stops", .since = 2, .type = RecordJson::Whole, .high = WHOLE_MOST,
      .holds = "times the terminal stopped it with kovel (Ctrl-Z)"},
     &SolverEnd::terminal_stops},
    {{.name = "terminal_stopped_s", .since = 2, .type = RecordJson::Number, .high = RECORD_SECONDS_MOST,
      .micro = true, .unit = "s", .holds = "the wall seconds it was stopped so"},
     &SolverEnd::terminal_stopped},
};
inline constexpr auto FIELDS = record_fields_of(ALL);
inline constexpr RecordSection SECTION{"end", FIELDS};
}  // namespace end

namespace output {
using E = RecordEntry<SolverOutput>;
inline constexpr E ALL[] = {
    {{.name = "stdout_sha256", .since = 2, .nullable = true, .rule = &SHA256_HEX,
      .holds = "the SHA-256 of all the solver wrote on its standard output; null where it was not taken"},
     &SolverOutput::stdout_sha256},
    {{.name = "stdout_bytes", .since = 2, .type = RecordJson::Whole, .nullable = true, .high = WHOLE_MOST,
      .unit = "bytes", .holds = "how much it wrote there"},
     &SolverOutput::stdout_bytes},
    {{.name = "stderr_sha256", .since = 2, .nullable = true, .rule = &SHA256_HEX,
      .holds = "the same of its standard error"},
     &SolverOutput::stderr_sha256},
    {{.name = "stderr_bytes", .since = 2, .type = RecordJson::Whole, .nullable = true, .high = WHOLE_MOST,
      .unit = "bytes", .holds = "how much it wrote there"},
     &SolverOutput::stderr_bytes},
    {{.name = "stdout_lost", .since = 2, .type = RecordJson::Truth,
      .holds = "whether passing its standard output on failed (its standard error went on)"},
     &SolverOutput::stdout_lost},
    {{.name = "stderr_lost", .since = 2, .type = RecordJson::Truth, .holds = "the same of its standard error"},
     &SolverOutput::stderr_lost},
    {{.name = "terminal", .since = 2, .type = RecordJson::Truth,
      .holds = "whether its standard output was a pseudo-terminal, which C's and Python's write line by line"},
     &SolverOutput::terminal},
};
inline constexpr auto FIELDS = record_fields_of(ALL);
inline constexpr RecordSection SECTION{"output", FIELDS};
}  // namespace output

namespace load {
using E = RecordEntry<LoadSample>;
inline constexpr E ALL[] = {
    {{.name = "wall_s", .type = RecordJson::Number, .high = RECORD_SECONDS_MOST, .micro = true, .unit = "s",
      .holds = "when it was sampled, from the start"},
     &LoadSample::wall},
    {{.name = "others_busy", .type = RecordJson::Number, .nullable = true, .high = 1, .unit = "0 to 1",
      .holds = "the share of the CPUs' time other programs kept busy since the last sample, as calibrate "
               "measures it"},
     &LoadSample::others_busy},
};
inline constexpr auto FIELDS = record_fields_of(ALL);
inline constexpr RecordSection SECTION{"load[]", FIELDS};
}  // namespace load

namespace top {
using E = RecordEntry<SolverRun>;
inline constexpr E ALL[] = {
    {{.name = "format", .type = RecordJson::Constant, .constant = SOLVER_RUN_FORMAT}, {}},
    {{.name = "version", .type = RecordJson::Whole, .low = 1, .high = SOLVER_RUN_VERSION,
      .holds = "the record's version"},
     &SolverRun::version},
    {{.name = "command", .type = RecordJson::Texts, .fewest = 1, .holds = "the program and its arguments"},
     &SolverRun::command},
    {{.name = "files", .type = RecordJson::Objects, .section = &file::SECTION,
      .holds = "each argument that names a file, with its SHA-256"},
     &SolverRun::files},
    {{.name = "limit", .type = RecordJson::Object, .section = &limit::SECTION, .holds = "the limit"},
     &SolverRun::limit},
    {{.name = "machine", .type = RecordJson::Object, .section = &machine::SECTION,
      .holds = "this machine's facts, as a calibration report names them"},
     &SolverRun::machine},
    {{.name = "mismatches", .type = RecordJson::Texts,
      .holds = "how the machine or the report differs from what a run is made under, run with --force"},
     &SolverRun::mismatches},
    {{.name = "forced", .type = RecordJson::Truth, .holds = "whether it ran with --force despite them"},
     &SolverRun::forced},
    {{.name = "started", .rule = &UTC_TIME, .holds = "when the solver started"}, &SolverRun::started},
    {{.name = "ended", .rule = &UTC_TIME, .holds = "when its last process ended"}, &SolverRun::ended},
    {{.name = "accounting", .type = RecordJson::Word, .words = COUNTING_WORDS,
      .holds = "how its processes were counted: a cgroup of its own (v2, or v1's cpuacct), the process tree, a "
               "Windows Job Object, or the wall time where the system keeps no account of a job's CPU"},
     &SolverRun::counting},
    {{.name = "accounting_note", .holds = "why no cgroup was used, where one was wanted"}, &SolverRun::counting_note},
    {{.name = "accounting_misses", .since = 2, .type = RecordJson::Word, .words = COUNTING_MISSES_WORDS,
      .holds = "what that way can miss: nothing, a process that moves itself into another cgroup (which root "
               "may), a process's moments in the kernel as it ends, the processes reaped by the system unwaited-for, "
               "or the CPU time itself (the wall time stands in)"},
     &SolverRun::counting_misses},
    {{.name = "accounting_checked_by", .since = 2, .type = RecordJson::Word, .nullable = true,
      .words = COUNTING_WORDS,
      .holds = "a second way read beside it, for a process that leaves the cgroup: where one does, the larger of the "
               "two counts"},
     &SolverRun::checked_by},
    {{.name = "accounting_checked_more_s", .since = 2, .type = RecordJson::Number, .nullable = true,
      .high = RECORD_SECONDS_MOST, .micro = true, .unit = "s",
      .holds = "the most that second way counted beyond the first, where a process left the cgroup"},
     &SolverRun::checked_more},
    {{.name = "used", .type = RecordJson::Object, .section = &used::SECTION, .holds = "what it used"},
     &SolverRun::used},
    {{.name = "end", .type = RecordJson::Object, .section = &end::SECTION, .holds = "how it ended"},
     &SolverRun::end},
    {{.name = "output", .since = 2, .type = RecordJson::Object, .section = &output::SECTION,
      .holds = "what it wrote"},
     &SolverRun::output},
    {{.name = "load", .type = RecordJson::Objects, .section = &load::SECTION,
      .holds = "the other programs' load, sampled every few seconds"},
     &SolverRun::load},
    {{.name = "lines", .type = RecordJson::Pairs, .high = RECORD_SECONDS_MOST, .micro = true, .unit = "s",
      .holds = "the CPU and wall seconds at which each line of standard output appeared"},
     &SolverRun::lines},
    {{.name = "lines_untimed", .type = RecordJson::Whole, .high = WHOLE_MOST, .unit = "lines",
      .holds = "the lines after the timed ones, counted only"},
     &SolverRun::lines_untimed},
    {{.name = "error_lines", .since = 2, .type = RecordJson::Pairs, .high = RECORD_SECONDS_MOST, .micro = true,
      .unit = "s", .holds = "the same for each line of standard error"},
     &SolverRun::error_lines},
    {{.name = "error_lines_untimed", .since = 2, .type = RecordJson::Whole, .high = WHOLE_MOST, .unit = "lines",
      .holds = "the lines of standard error after the timed ones"},
     &SolverRun::error_lines_untimed},
    {{.name = "line_streams", .since = 2, .rule = &LINE_STREAMS, .rule_since = 2,
      .holds = "each timed line's stream in the order the lines came, o for standard output and e for standard "
               "error: lines and error_lines merged in this order are the output as it came"},
     &SolverRun::line_streams},
};
inline constexpr auto FIELDS = record_fields_of(ALL);
inline constexpr RecordSection SECTION{"", FIELDS};
}  // namespace top

}  // namespace record_fields

// The JSON Schema (draft 2020-12) of a record of version `version`, and
// the name by which it is known.
std::string solver_run_schema_id(int version);
Document solver_run_schema(int version);
