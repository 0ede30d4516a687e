// SHA-256 of a file's bytes: how a run's record names the files a solver
// was given and the calibration it ran under, so that an organiser can
// tell they are the ones published. The tool builds for several systems
// from the standard library alone, so the digest is its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The SHA-256 of bytes given piece by piece, so that a file of any size is
// digested as it streams.
// Where the CPU has SHA instructions (x86-64's SHA extensions) they digest
// the blocks; `portable` keeps to the code that runs on every CPU, for the
// tests that hold the two to the same digests.
class Sha256 {
 public:
  explicit Sha256(bool portable = false) : portable_(portable) {}
  void add(std::string_view bytes);
  // The digest of all the bytes added, as 64 lower-case hex digits.
  std::string hex() const;

 private:
  std::array<std::uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  unsigned char block_[64] = {};
  std::size_t held_ = 0;      // bytes of block_ filled
  std::uint64_t length_ = 0;  // bytes added in all
  bool portable_;
};

// The SHA-256 of the bytes, as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);
