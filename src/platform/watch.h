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
  // Which cgroup to count the tree in: v2 where one can be made, else
  // v1's cpuacct (Any); v1's only (for its tests); or none.
  enum class Cgroups { Any, V1Only, None } cgroups = Cgroups::Any;
};

// How the tree's processes were found and counted.
enum class Accounting {
  Cgroup,       // a cgroup of its own (v2): no process escapes it
  CgroupV1,     // the same in v1's cpuacct hierarchy
  ProcessTree,  // this process's descendants, as /proc shows them, and the children's usage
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
  };
  Accounting way;
  Why why;
  int error = 0;      // the system's error code, where there was one
  std::string where;  // the directory it concerns, where there is one
};

// What stopped the command before it ended by itself.
enum class Stop { None, CpuLimit, WallLimit, MemoryLimit, Interrupted };

// When a line of standard output appeared: the tree's CPU time and the
// wall time since the start, in seconds.
struct LineTime {
  double cpu, wall;
};

// The most lines whose times are kept; later lines are only counted.
inline constexpr std::size_t MOST_LINES_TIMED = 100000;

struct WatchEnd {
  ChildEnd end;                    // how the command's own process ended
  Accounting accounting = Accounting::ProcessTree;
  std::vector<PassedOver> passed_over;  // the ways tried before the one that counted, or replaced by it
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
  double watcher_cpu = 0;          // this process's own CPU seconds while it watched
  std::vector<LineTime> lines;     // of standard output, the first MOST_LINES_TIMED
  std::uint64_t lines_untimed = 0;
  bool output_lost = false;        // passing the output on failed (a closed pipe)
};

// Called between readings, on the watcher's own thread, with the wall time
// since the start and the tree's CPU time, in seconds.
using WatchTick = std::function<void(double wall, double cpu)>;

// Runs `command` (a program, found on PATH as a shell would, and its
// arguments) with this process's standard input and its output passed on,
// holds it to `limits`, and waits until every process of its tree has
// ended; none outlives this call.
WatchEnd watch_command(const std::vector<std::string>& command, const WatchLimits& limits, const WatchTick& tick);

}  // namespace platform
