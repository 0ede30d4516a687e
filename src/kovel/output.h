// Where kovel's text goes: standard output with its errors caught,
// messages on standard error, and files written whole or not at all.
#pragma once

#include <string_view>

#include "platform/files.h"

inline constexpr int EXIT_FAILED = 1;   // a failure, reported on standard error
inline constexpr int EXIT_USAGE = 2;    // a usage error
inline constexpr int EXIT_WARNED = 3;   // calibrate --strict with warnings

// Writes one message line "kovel: <message>" on standard error. The
// message must already be safe to print.
void complain(std::string_view message);

// Writes to standard output and flushes. Returns false after reporting the
// failure on standard error; every later call then fails quietly.
bool writeout(std::string_view text);
