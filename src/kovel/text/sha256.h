// SHA-256 of a file's bytes: how a run's record names the files a solver
// was given and the calibration it ran under, so that an organiser can
// tell they are the ones published. The tool builds for several systems
// from the standard library alone, so the digest is its own.
#pragma once

#include <string>
#include <string_view>

// The SHA-256 of the bytes, as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);
