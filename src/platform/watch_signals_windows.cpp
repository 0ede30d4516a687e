// The console's interrupts while a command is watched, each counted.
#include "platform/watch_windows.h"

namespace platform {

namespace {

// The system runs the handler on a thread of its own, so only Interlocked calls touch the count.
volatile LONG interrupts = 0;

BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    InterlockedIncrement(&interrupts);
    // Stops the default handler, which would end this process on Ctrl-C.
    return TRUE;
  }
  return FALSE;
}

}  // namespace

ConsoleInterrupts::ConsoleInterrupts() {
  InterlockedExchange(&interrupts, 0);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

ConsoleInterrupts::~ConsoleInterrupts() { SetConsoleCtrlHandler(on_console_event, FALSE); }

// Reads and zeroes in one step: an interrupt arriving meanwhile is left for the next call.
int ConsoleInterrupts::take() { return static_cast<int>(InterlockedExchange(&interrupts, 0)); }

}  // namespace platform
