// The facts of this build of kovel that a calibration report records: a
// figure from an unoptimised or instrumented build calibrates nothing.
#pragma once

#include <string>

struct BuildFacts {
  std::string kovel_version;
  std::string compiler;    // name and version
  std::string build_type;  // e.g. Release
  std::string flags;       // optimisation and instrumentation flags
  bool optimised = false;   // compiled with optimisation
  bool sanitizers = false;  // compiled with sanitizers
  bool operator==(const BuildFacts&) const = default;
};

// The facts of this build.
BuildFacts build_facts();
