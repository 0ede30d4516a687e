// Helpers for the tests that run the built kovel tool as a user would.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace kovelrun {

inline const std::string kovel = KOVEL_PROGRAM;
inline const std::string fixtures = KOVEL_FIXTURES;

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The lines of compare's text table without the verdict lines under each
// row and the notes' first lines: the heading, the rows' figures and what
// a long note wraps onto.
inline std::vector<std::string> figure_lines(const std::string& text) {
  std::vector<std::string> out;
  bool in_note = false;  // a note goes on until the next one or the reports left out
  for (const std::string& line : lines(text)) {
    if (line.starts_with("note: ")) in_note = true;
    if (line.starts_with("left out: ")) in_note = false;
    if (!line.starts_with("  ") && !in_note) out.push_back(line);
  }
  return out;
}

// The verdict under each row of compare's text table, in order.
inline std::vector<std::string> verdict_lines(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : lines(text))
    if (line.starts_with("  ")) out.push_back(line.substr(2));
  return out;
}

inline bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every message is one line that starts with "kovel: " and holds nothing
// that could act on a terminal.
inline void expect_safe_messages(const std::string& err) {
  for (const std::string& line : lines(err)) EXPECT_TRUE(line.starts_with("kovel: ")) << line;
  for (const char ch : err) {
    const auto b = static_cast<unsigned char>(ch);
    EXPECT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7f)) << "byte " << int(b) << " in " << err;
  }
}

// A command prefix under which a large allocation fails. The sanitizer
// runtime cannot start under an address-space limit; its allocator is told
// to refuse large blocks instead.
inline std::string memory_limit(int megabytes) {
#ifdef KOVEL_SANITIZE
  return "export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=" +
         std::to_string(megabytes / 4) + "; ";
#else
  return "ulimit -v " + std::to_string(megabytes * 1024) + "; ";
#endif
}

// Standard error without the sanitizer runtime's notes about refused
// allocations.
inline std::string messages(const std::string& err) {
  std::string out;
  for (const std::string& line : lines(err))
    if (!line.starts_with("==")) out += line + '\n';
  return out;
}

class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kovel-tool-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override {
    [[maybe_unused]] const int removed = std::system(("chattr -i " + dir + " 2>/dev/null; chmod -R u+w " + dir + "; rm -rf " + dir).c_str());
  }
  // Makes the directory refuse new files, even to root. Returns false when
  // this system cannot.
  bool lockdir() {
    if (geteuid() == 0) return std::system(("chattr +i " + dir + " 2>/dev/null").c_str()) == 0;
    return chmod(dir.c_str(), 0555) == 0;
  }
  std::string dir;
};

inline std::string fixture(const char* name) { return fixtures + "/" + name; }

}  // namespace kovelrun
