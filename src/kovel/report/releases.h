// Which kovel writes which report format. kovel's version changes whenever
// the report's format or a rule of its verdict changes, so that a report's
// kovel_version tells which rules wrote its verdict; a report that claims a
// kovel that never wrote its format was not written by kovel.
#pragma once

#include <optional>
#include <string>

struct Release {
  const char* version;           // as kovel --version and build.kovel_version give it
  int first_format, last_format;  // the report formats it writes
};

// Every kovel that wrote reports, oldest first. Every report written before
// this table says 1.0.0, whatever its format.
inline constexpr Release RELEASES[] = {
    {"1.0.0", 1, 3},
    // The online CPUs and each run's probes; every report judged by
    // today's rules, the drift's direction from its trend, and the causes
    // of a spread from the probes.
    {"1.1.0", 4, 4},
    // The schema of each format, named by the reports.
    {"1.2.0", 5, 5},
    // The search's own wait for its CPU, by which the CPU waits and
    // cpu-contention are judged.
    {"1.3.0", 6, 6},
};

// Why kovel `version` cannot have written a report of `format`; nothing
// where it can. A version between two releases writes what the earlier one
// wrote; one newer than every release this kovel knows may write any format
// from the newest one's on.
std::optional<std::string> release_problem(const std::string& version, int format);
