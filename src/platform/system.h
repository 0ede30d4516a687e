// What kovel needs from the system beyond the files and the machine facts:
// its arguments, the terminal, the host name, and the child process each
// calibration run takes place in. Each system has its own side
// (system_posix.cpp, system_windows.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The program's arguments as UTF-8, the program's name first.
std::vector<std::string> arguments(int argc, char** argv);

// Whether standard error is a terminal that can show a progress line: one
// that "\r" returns to the line's start and "\x1b[K" erases to its end (on
// POSIX systems, not one whose TERM is "dumb").
bool is_progress_terminal();

// Has an interrupt of this program (Ctrl-C, or a request to terminate)
// write `text` on standard error before the program ends as the interrupt
// would end it; nothing, or an empty text, writes nothing. The text must
// outlive the program.
void set_interrupt_text(const char* text);

// The width in columns of the terminal standard output goes to; nothing
// when it is not a terminal or the system does not say.
std::optional<int> terminal_columns();

// The same for the terminal standard error goes to.
std::optional<int> error_terminal_columns();

// Whether a console window would close the moment this program ends, so
// that what it printed vanishes unread: the program is the only process
// attached to its console (Windows starts a console program from its file
// manager in a window of its own) and reads its input from that console.
// Run from a shell, the shell is attached too, and the window stays.
inline bool console_closes_at_exit(unsigned attached_processes, bool input_is_console) {
  return attached_processes == 1 && input_is_console;
}

// Where the console would close at exit (see console_closes_at_exit), asks
// on standard error to press Enter and waits for it; elsewhere does
// nothing. On POSIX systems a terminal never closes with its program.
void hold_console_window();

// This machine's host name; empty when the system does not tell it.
std::optional<std::string> hostname();

// The argument that starts this program as a calibration child: it runs
// the child's work, writes the answer on standard output and exits.
inline constexpr char CHILD_ARGUMENT[] = "--calibration-child";

// The child's work: writes its answer to the descriptor and returns the
// exit status the child ends with. It must not throw.
using ChildWork = int (*)(int fd);

// The step at which a child could not be started.
// Count: a watched command, where no way of counting it can be had that
// sees every process of its tree (watch.h).
enum class ChildStep { Pipe, JobObject, FindProgram, Prepare, Start, PlaceInJob, Count };

// How a child run ended.
struct ChildEnd {
  enum class How {
    NotStarted,  // it could not be started: `step` and `code` say why
    Exited,      // it exited with `status`
    Signalled,   // a signal (`signal`) ended it
    ExitCode,    // Windows ended it with `exit_code`, e.g. 0xC0000005 for an access violation
    Unknown,     // it ended, and its exit code cannot be read (`code` says why)
  };
  How how = How::NotStarted;
  ChildStep step = ChildStep::Start;
  int code = 0;  // the system's error code
  int status = 0;
  int signal = 0;
  std::uint32_t exit_code = 0;
  std::string answer;  // what it answered, its first 4 KiB
};

// Called about once a second while a child runs, with the child's process
// id.
using Waiting = std::function<void(std::int64_t child)>;

// Runs `work` in a fresh child process and waits for it, calling `waiting`
// about once a second meanwhile. The child never outlives this process.
// On POSIX systems the child is a fork that calls `work`; on Windows it is
// this program started again with CHILD_ARGUMENT, whose main does the same
// work on its standard output.
ChildEnd run_child(ChildWork work, const Waiting& waiting);

// The logical CPU a process runs on, or last ran on, where the system
// tells it of another process.
std::optional<int> process_cpu(std::int64_t process);

// The system's name of a signal, e.g. "Killed" for 9, as it gives it.
std::string signal_text(int signal);

}  // namespace platform
