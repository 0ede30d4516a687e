// Where kovel's text goes: standard output with its errors caught, and
// messages on standard error; and the exit statuses that end a command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr int EXIT_FAILED = 1;   // a failure, reported on standard error
inline constexpr int EXIT_USAGE = 2;    // a usage error
inline constexpr int EXIT_WARNED = 3;   // calibrate --strict with warnings; compare with a report to act on

// Writes one message line "kovel: <message>" on standard error. The
// message must already be safe to print.
void complain(std::string_view message);

// Writes to standard output and flushes. Returns false after reporting the
// failure on standard error; every later call then fails quietly.
bool write_out(std::string_view text);
