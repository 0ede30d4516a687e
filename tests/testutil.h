// Helpers shared by the tests: setting up positions and running the built
// programs.
#pragma once

#include <cstdint>
#include <string>

#include "board/board.h"
#include "table/table.h"

// Empties the position and plays the given column digits (1..7).
inline void playmoves(const std::string& digits) {
  reset();
  for (const char ch : digits) makemove(ch - '1');
}

// Allocates the transposition table once per test process.
inline bool ensuretable() { return ht != nullptr || trans_init(); }

struct Outcome {
  int status;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs a shell command with standard output and error captured. Redirections
// inside the command take precedence over the capture.
Outcome runshell(const std::string& command, const std::string& input = "");
