// The Windows side of the platform layer: machine facts from Windows
// itself, and report files written whole, read back and told apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/system.h"

namespace {

using namespace platform;

TEST(WindowsMachine, FactsComeFromWindows) {
  const MachineFacts m = platform::read_machine();
  ASSERT_TRUE(m.os.has_value());
  EXPECT_TRUE(m.os->starts_with("Windows ")) << *m.os;
  ASSERT_TRUE(m.kernel.has_value());
  // Two dots mean three numeric fields, as in 10.0.19045; a version cut short to 10.0 has one dot
  // and fails.
  EXPECT_EQ(std::count(m.kernel->begin(), m.kernel->end(), '.'), 2) << *m.kernel;
  ASSERT_TRUE(m.cpu_model.has_value());
  EXPECT_FALSE(m.cpu_model->empty());
  EXPECT_NE(m.cpu_model->front(), ' ');
  EXPECT_TRUE(m.hypervisor.has_value());
  // Comparing the optional with true lets both false and an unknown answer pass; only a definite
  // claim of emulation fails.
  EXPECT_NE(m.emulated, true) << "an x86-64 program on an x86-64 machine (or Wine) is native";
  // An unknown size becomes 0 and fails here, as does anything up to 1 MiB.
  EXPECT_GT(m.memory_bytes.value_or(0), 1u << 20);
  // What Windows does not tell stays unknown, even where a Linux file
  // happens to be reachable under the same name.
  EXPECT_EQ(m.transparent_hugepages, std::nullopt);
  EXPECT_EQ(m.cpu_governor, std::nullopt);
  EXPECT_EQ(m.cpu_boost, std::nullopt);
  EXPECT_EQ(m.load_average, std::nullopt);
  EXPECT_EQ(platform::read_steal_ms(), std::nullopt);
  EXPECT_EQ(platform::involuntary_switches(), std::nullopt);
  EXPECT_TRUE(platform::hostname().has_value());
}

// Gives each test an empty directory of its own, so that entries() can show whether a call left a
// stray file beside the report.
class WindowsFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("kovel-files-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    // The name is built from the seed and the test's name, so a later run can arrive at the same
    // one; what an interrupted run left there would spoil the counts.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }
  int entries() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) n++;
    return n;
  }
  std::filesystem::path dir;
};

// Binary mode matters on Windows: a text stream would turn "\r\n" into "\n" and take the byte 0x1a
// for the end of the file, hiding the very changes the tests look for.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(WindowsFiles, WrittenWholeAndReplaced) {
  const std::string report = path("report.json");
  EXPECT_EQ(probe_writable(report), std::nullopt);
  EXPECT_EQ(entries(), 0) << "the probe leaves nothing behind";
  EXPECT_EQ(write_whole(report, "first\n"), std::nullopt);
  // The second write goes over an existing file, and its text mixes "\r\n", a bare "\n" and 0x1a,
  // which text-mode output or input would alter.
  EXPECT_EQ(write_whole(report, "second\r\n\x1a\n"), std::nullopt);
  EXPECT_EQ(slurp(report), "second\r\n\x1a\n") << "bytes pass unchanged";
  EXPECT_EQ(entries(), 1) << "no temporary file is left";

  const FileText read = read_regular(report, 1024);
  ASSERT_TRUE(read.text.has_value());
  EXPECT_EQ(*read.text, "second\r\n\x1a\n");
  EXPECT_EQ(file_id(report), read.id);
  // The id has to follow the file and not the spelling of its path: a "." component here and a
  // forward slash below both lead to the id that read_regular returned.
  EXPECT_EQ(file_id(dir.string() + "\\.\\report.json"), read.id) << "another name, one file";
  EXPECT_EQ(file_id(dir.string() + "/report.json"), read.id);
  ASSERT_EQ(write_whole(path("other.json"), "x"), std::nullopt);
  EXPECT_NE(file_id(path("other.json")), read.id);
}

// The kind of a failure, or nothing when there was none.
std::optional<FileError::Kind> kind_of(const std::optional<FileError>& error) {
  // The kind is wrapped explicitly because a bare Kind and std::nullopt have no common type for
  // the conditional operator.
  return error ? std::optional<FileError::Kind>(error->kind) : std::nullopt;
}

TEST_F(WindowsFiles, FailuresAreToldAndLeaveTheFile) {
  using Kind = FileError::Kind;
  const std::string report = path("report.json");
  ASSERT_EQ(write_whole(report, "kept\n"), std::nullopt);
  // A file cannot be a directory on the way to another.
  const auto refused = write_whole(path("report.json\\inner.json"), "lost\n");
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->code, 0);
  EXPECT_EQ(slurp(report), "kept\n");
  EXPECT_EQ(entries(), 1);

  EXPECT_EQ(kind_of(write_whole(dir.string(), "x")), Kind::IsDirectory);
  const auto nodir = write_whole(path("none\\x.json"), "x");
  EXPECT_EQ(kind_of(nodir), Kind::CannotCreate);
  ASSERT_TRUE(nodir.has_value());
  EXPECT_FALSE(nodir->directory.empty());
  EXPECT_EQ(kind_of(probe_writable(path("none\\x.json"))), Kind::CannotCreate);
  EXPECT_EQ(kind_of(write_whole("", "x")), Kind::EmptyName);
  // The trailing separator alone decides this: "sub" was never created, yet the answer is
  // NamesDirectory and not CannotCreate.
  EXPECT_EQ(kind_of(write_whole(path("sub\\"), "x")), Kind::NamesDirectory);

  EXPECT_EQ(kind_of(read_regular(path("none.json"), 1024).error), Kind::CannotOpen);
  // With 2000 bytes against a limit of 1024, the read returns no text at all, not the first 1024
  // bytes, and the error carries the file's full size.
  ASSERT_EQ(write_whole(report, std::string(2000, 'x')), std::nullopt);
  const FileText big = read_regular(report, 1024);
  EXPECT_FALSE(big.text.has_value());
  EXPECT_EQ(kind_of(big.error), Kind::TooLarge);
  EXPECT_EQ(big.error->size, 2000u);
  EXPECT_EQ(kind_of(read_regular(dir.string(), 1024).error), Kind::IsDirectory);
  const FileText nul = read_regular("NUL", 1024);
  EXPECT_EQ(kind_of(nul.error), Kind::NotRegular);
  EXPECT_EQ(nul.error->special, SpecialFile::Device);
}

TEST_F(WindowsFiles, DevicesAreWrittenThrough) {
  EXPECT_EQ(probe_writable("NUL"), std::nullopt);
  // NUL discards what it is given, so there is nothing to read back; the empty result is what
  // shows that the write was accepted.
  EXPECT_EQ(write_whole("NUL", "into nothing\n"), std::nullopt);
  EXPECT_EQ(entries(), 0);
}

}  // namespace
