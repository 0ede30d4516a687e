// The Windows side of the platform layer: machine facts from Windows
// itself, and report files written whole, read back and told apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kovel/machine.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

TEST(WindowsMachine, FactsComeFromWindows) {
  const MachineFacts m = platform::readmachine();
  ASSERT_TRUE(m.os.has_value());
  EXPECT_TRUE(m.os->starts_with("Windows ")) << *m.os;
  ASSERT_TRUE(m.kernel.has_value());
  EXPECT_EQ(std::count(m.kernel->begin(), m.kernel->end(), '.'), 2) << *m.kernel;
  ASSERT_TRUE(m.cpumodel.has_value());
  EXPECT_FALSE(m.cpumodel->empty());
  EXPECT_NE(m.cpumodel->front(), ' ');
  EXPECT_TRUE(m.hypervisor.has_value());
  EXPECT_GT(m.memorybytes.value_or(0), 1u << 20);
  // What Windows does not tell stays unknown, even where a Linux file
  // happens to be reachable under the same name.
  EXPECT_EQ(m.hugepages, std::nullopt);
  EXPECT_EQ(m.governor, std::nullopt);
  EXPECT_EQ(m.boost, std::nullopt);
  EXPECT_EQ(m.loadaverage, std::nullopt);
  EXPECT_EQ(platform::readstealms(), std::nullopt);
  EXPECT_EQ(platform::involuntaryswitches(), std::nullopt);
  EXPECT_TRUE(platform::hostname().has_value());
}

class WindowsFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("kovel-files-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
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

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(WindowsFiles, WrittenWholeAndReplaced) {
  const std::string report = path("report.json");
  EXPECT_EQ(probewritable(report), std::nullopt);
  EXPECT_EQ(entries(), 0) << "the probe leaves nothing behind";
  EXPECT_EQ(writewhole(report, "first\n"), std::nullopt);
  EXPECT_EQ(writewhole(report, "second\r\n\x1a\n"), std::nullopt);
  EXPECT_EQ(slurp(report), "second\r\n\x1a\n") << "bytes pass unchanged";
  EXPECT_EQ(entries(), 1) << "no temporary file is left";

  const FileText read = readregular(report, 1024);
  ASSERT_TRUE(read.text.has_value()) << read.error;
  EXPECT_EQ(*read.text, "second\r\n\x1a\n");
  EXPECT_EQ(fileid(report), read.id);
  EXPECT_EQ(fileid(dir.string() + "\\.\\report.json"), read.id) << "another name, one file";
  EXPECT_EQ(fileid(dir.string() + "/report.json"), read.id);
  ASSERT_EQ(writewhole(path("other.json"), "x"), std::nullopt);
  EXPECT_NE(fileid(path("other.json")), read.id);
}

TEST_F(WindowsFiles, FailuresAreNamedAndLeaveTheFile) {
  const std::string report = path("report.json");
  ASSERT_EQ(writewhole(report, "kept\n"), std::nullopt);
  // A file cannot be a directory on the way to another.
  const auto refused = writewhole(path("report.json\\inner.json"), "lost\n");
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("cannot"), std::string::npos) << *refused;
  EXPECT_EQ(slurp(report), "kept\n");
  EXPECT_EQ(entries(), 1);

  EXPECT_NE(writewhole(dir.string(), "x").value_or("").find("is a directory"), std::string::npos);
  EXPECT_NE(writewhole(path("none\\x.json"), "x").value_or("").find("cannot create a file in"),
            std::string::npos);
  EXPECT_NE(probewritable(path("none\\x.json")).value_or("").find("cannot create a file in"),
            std::string::npos);
  EXPECT_EQ(writewhole("", "x"), "the output file name is empty");

  const FileText missing = readregular(path("none.json"), 1024);
  EXPECT_FALSE(missing.text.has_value());
  EXPECT_TRUE(missing.error.starts_with("cannot open: ")) << missing.error;
  ASSERT_EQ(writewhole(report, std::string(2000, 'x')), std::nullopt);
  const FileText big = readregular(report, 1024);
  EXPECT_FALSE(big.text.has_value());
  EXPECT_NE(big.error.find("larger than any report"), std::string::npos) << big.error;
  EXPECT_NE(readregular(dir.string(), 1024).error.find("is a directory"), std::string::npos);
  EXPECT_NE(readregular("NUL", 1024).error.find("not a regular file"), std::string::npos);
}

TEST_F(WindowsFiles, DevicesAreWrittenThrough) {
  EXPECT_EQ(probewritable("NUL"), std::nullopt);
  EXPECT_EQ(writewhole("NUL", "into nothing\n"), std::nullopt);
  EXPECT_EQ(entries(), 0);
}

}  // namespace
