// A command run under a watcher: its whole process tree held to a limit of
// CPU time (user and system), and of wall time and memory where asked,
// then ended: a request to terminate, and after a grace period a kill. Its
// output passes through unchanged; the time at which each line appeared
// is kept.
//
// The watcher is made of pieces: the stop rules (watch_rules.h), which
// decide from readings alone; a way of counting the tree (watch_count.h:
// one implementation per way, a cgroup, the process tree, a Job Object);
// the start of the command, the signals passed on and the output passed
// on, each system's in files of its own; and each system's watch_command,
// a short loop over them (watch_posix.cpp, watch_windows.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"

namespace platform {

struct WatchLimits {
  double cpu_seconds = 0;                      // user and system time of the whole tree
  std::optional<double> wall_seconds;          // wall time since the start
  std::optional<std::uint64_t> memory_bytes;   // memory of the whole tree
  double grace_seconds = 2;                    // from the request to terminate to the kill
  // The ways the tree may be counted in. Any: a cgroup where one can be
  // made (v2, else v1's cpuacct), else a task clock; where neither can be
  // had the command is not started (ChildStep::Count). NoCgroup: a task
  // clock, else the process tree alone. CgroupV1Only and ProcessTreeOnly
  // (for the tests of those ways): that way, else the process tree.
  enum class Ways { Any, NoCgroup, CgroupV1Only, ProcessTreeOnly } ways = Ways::Any;
  // The command's standard output a pseudo-terminal rather than a pipe,
  // so that a program that buffers what it writes to a pipe (C's stdio,
  // Python) writes each line as it ends; passed on byte for byte. (Linux;
  // elsewhere a pipe.)
  bool terminal = false;
};

// How the tree's processes were found and counted.
enum class Accounting {
  Cgroup,       // a cgroup of its own (v2): no process escapes it
  DelegatedCgroup,  // the same, in a scope the user's systemd delegated to them
  CgroupV1,     // the same in v1's cpuacct hierarchy
  ProcessTree,  // this process's descendants, as /proc shows them, and the children's usage
  TaskClock,    // the kernel's task clock of the tree, with the process tree for its processes
  JobObject,    // a Windows Job Object
  WallTime,     // a Job Object whose system tells no CPU time (as Wine): the wall time stands in for it
};

// Why a way of counting was passed over for the next: codes, which kovel
// puts in words.
struct PassedOver {
  enum class Why {
    NotAsked,        // the caller asked to count without it
    NotMounted,      // its hierarchy is not mounted
    NotInHierarchy,  // this process is in no cgroup of its hierarchy
    CannotMake,      // no cgroup can be made in `where` (`error`)
    TellsNoTime,     // it tells no CPU time (a cgroup made in `where`; a Job Object under Wine)
    CannotJoin,      // the command could not be moved into it (`error`)
    Refused,         // the system refused it (a task clock: `error`)
  };
  Accounting way;
  Why why;
  int error = 0;      // the system's error code, where there was one
  std::string where;  // the directory it concerns, where there is one
};

// What a way of counting can miss, if anything.
enum class Misses {
  Nothing,
  LeavingTheCgroup,   // a process that moves itself into another cgroup (which root may)
  EndingInTheKernel,  // the moments a process spends in the kernel ending after its task clock stops
  ReapedUnwaited,     // a process reaped by the system, its parent ignoring SIGCHLD, with its time
  NotCpuTime,         // the wall time stands in for the CPU time
};

// A second way read beside the one that counted, the larger of the two
// holding.
struct Checked {
  Accounting way;
  double more = 0;  // the most seconds it read beyond the first way
};

// What stopped the command before it ended by itself.
enum class Stop { None, CpuLimit, WallLimit, MemoryLimit, Interrupted };

// The command's two output streams.
enum class Stream : std::uint8_t { Out, Err };

// When a line of the command's output appeared, and on which stream: the
// tree's CPU time and the wall time since the start, in seconds.
struct LineTime {
  double cpu = 0, wall = 0;
  Stream stream = Stream::Out;
};

// The most lines whose times are kept, of each stream; later lines are
// only counted.
inline constexpr std::size_t MOST_LINES_TIMED = 100000;

struct WatchEnd {
  ChildEnd end;                    // how the command's own process ended
  Accounting accounting = Accounting::ProcessTree;
  std::vector<PassedOver> passed_over;  // the ways tried before the one that counted, or replaced by it
  std::optional<Checked> checked;  // the way read beside it
  Misses misses = Misses::Nothing;
  Stop stop = Stop::None;
  int interrupt_signal = 0;        // the signal passed on, where this process was interrupted
  bool killed = false;             // some process outlived the grace period and was killed
  std::size_t left_behind = 0;     // processes still running when the command's own ended
  double user = 0, system = 0;     // CPU seconds of the whole tree
  double wall = 0;                 // seconds from the start to the last process's end
  std::optional<double> stop_cpu;  // the tree's CPU seconds when it was asked to terminate
  std::optional<double> stop_wall; // and the wall time then
  std::optional<std::uint64_t> peak_memory;  // bytes: the tree's largest sampled sum,
                                             // or its largest process's, whichever is more
  bool memory_held = false;        // a memory cgroup held the tree to its memory limit
  double watcher_cpu = 0;          // this process's own CPU seconds while it watched
  int terminal_stops = 0;          // times the terminal stopped it with this process (Ctrl-Z)
  double terminal_stopped = 0;     // wall seconds it was stopped so
  std::vector<LineTime> lines;     // of both streams in the order they came, each stream's first MOST_LINES_TIMED
  std::uint64_t lines_untimed = 0;        // of standard output, after those
  std::uint64_t error_lines_untimed = 0;  // of standard error
  std::uint64_t out_bytes = 0, err_bytes = 0;  // passed on each stream
  bool out_lost = false, err_lost = false;     // passing a stream on failed (a closed pipe), the other went on
  bool terminal = false;           // the command's standard output was a pseudo-terminal
  bool output_lost = false;        // either
};

// Called between readings, on the watcher's own thread, with the wall time
// since the start and the tree's CPU time, in seconds.
using WatchTick = std::function<void(double wall, double cpu)>;

// Called with each piece of the command's output as it passes, before it
// is passed on, on the thread that passes that stream: the two streams'
// calls may come at once, each stream's one at a time, in order. kovel
// takes the digest of each stream from them; the platform layer keeps no
// digest of its own.
using WatchBytes = std::function<void(Stream stream, std::string_view bytes)>;

// Runs `command` (a program, found on PATH as a shell would, and its
// arguments) with this process's standard input and its output passed on,
// holds it to `limits`, and waits until every process of its tree has
// ended; none outlives this call.
WatchEnd watch_command(const std::vector<std::string>& command, const WatchLimits& limits, const WatchTick& tick,
                       const WatchBytes& bytes = {});

}  // namespace platform
