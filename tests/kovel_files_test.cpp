// What kovel reads line by line from a descriptor, and the files it writes
// whole or not at all, on a POSIX system.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kovel/linereader.h"
#include "kovel/output.h"
#include "kovel/text.h"

namespace {

using namespace std::string_literals;

// A descriptor that reads the given bytes.
int readerof(const std::string& bytes) {
  char name[] = "/tmp/kovel-lines-XXXXXX";
  const int fd = mkstemp(name);
  unlink(name);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  lseek(fd, 0, SEEK_SET);
  return fd;
}

TEST(LineReader, ReadsLinesAndSkipsLongOnes) {
  const std::string huge(200000, '1');  // longer than the reader's buffer
  const int fd = readerof("616161\r\n\n" + std::string(8, 'x') + "\n" + huge + "\n14142424");
  LineReader reader(fd, 8);
  std::string line;
  std::uint64_t length = 0;
  EXPECT_EQ(reader.next(line, length), LineReader::Status::Line);
  EXPECT_EQ(line, "616161\r");
  EXPECT_EQ(reader.next(line, length), LineReader::Status::Line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(reader.next(line, length), LineReader::Status::Line);  // exactly at the limit
  EXPECT_EQ(line, "xxxxxxxx");
  EXPECT_EQ(reader.next(line, length), LineReader::Status::TooLong);
  EXPECT_EQ(length, huge.size());
  EXPECT_LE(line.size(), 9u);
  EXPECT_EQ(reader.next(line, length), LineReader::Status::Line);  // no line end at the end
  EXPECT_EQ(line, "14142424");
  EXPECT_EQ(reader.next(line, length), LineReader::Status::End);
  EXPECT_EQ(reader.next(line, length), LineReader::Status::End);
  close(fd);

  const int dir = open("/", O_RDONLY);
  LineReader failing(dir, 8);
  EXPECT_EQ(failing.next(line, length), LineReader::Status::Failed);
  EXPECT_EQ(failing.error(), EISDIR);
  close(dir);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Files : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kovel-files-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  // Names in the directory, hidden ones included.
  int entries() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) n++;
    return n;
  }
  std::string dir;
};

TEST_F(Files, WrittenWholeOrNotAtAll) {
  const std::string path = dir + "/report.json";
  EXPECT_FALSE(writewhole(path, "first\n").has_value());
  EXPECT_EQ(slurp(path), "first\n");
  EXPECT_FALSE(writewhole(path, "second\n").has_value());
  EXPECT_EQ(slurp(path), "second\n");
  EXPECT_EQ(entries(), 1);  // no temporary file left

  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "an ordinary file, readable as any new file is";

  for (const std::string& bad : {dir + "/missing/report.json", dir, dir + "/"}) {
    SCOPED_TRACE(bad);
    const auto error = writewhole(bad, "x");
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(dir), std::string::npos) << *error;
    EXPECT_TRUE(probewritable(bad).has_value());
  }
  EXPECT_FALSE(probewritable(path).has_value());
  EXPECT_EQ(slurp(path), "second\n");
  EXPECT_EQ(entries(), 1);
}

// A link is followed and stays a link; a device or FIFO is written through,
// never replaced by a regular file.
TEST_F(Files, LinksAndDevicesAreWrittenNotReplaced) {
  const std::string target = dir + "/chart.svg", link = dir + "/link.svg";
  std::ofstream(target) << "old\n";
  ASSERT_EQ(symlink("chart.svg", link.c_str()), 0);
  EXPECT_FALSE(writewhole(link, "new\n").has_value());
  EXPECT_EQ(slurp(target), "new\n");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // A link to a name that does not exist yet creates the file it names.
  const std::string dangling = dir + "/dangling.svg";
  ASSERT_EQ(symlink((dir + "/made.svg").c_str(), dangling.c_str()), 0);
  EXPECT_FALSE(writewhole(dangling, "made\n").has_value());
  EXPECT_EQ(slurp(dir + "/made.svg"), "made\n");
  EXPECT_EQ(entries(), 4);  // no temporary file left

  // A FIFO nobody reads is an error at once, not a wait.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto unread = writewhole(fifo, "x");
  ASSERT_TRUE(unread.has_value());
  EXPECT_NE(unread->find("No such device or address"), std::string::npos) << *unread;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  if (geteuid() != 0) GTEST_SKIP() << "making device files needs root";
  const std::string full = dir + "/full", null = dir + "/null";
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  const auto nospace = writewhole(full, "x");
  ASSERT_TRUE(nospace.has_value());
  EXPECT_NE(nospace->find("No space left on device"), std::string::npos) << *nospace;
  EXPECT_FALSE(writewhole(null, "x").has_value());
  for (const std::string& device : {full, null}) {
    ASSERT_EQ(lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << device << " is still a device";
  }
}

TEST_F(Files, NamesUpToTheSystemsLimit) {
  const std::string longest = dir + "/" + std::string(251, 'n') + ".svg";  // 255 bytes
  EXPECT_FALSE(probewritable(longest).has_value());
  EXPECT_FALSE(writewhole(longest, "x").has_value());
  EXPECT_EQ(slurp(longest), "x");
  EXPECT_EQ(entries(), 1);
}

TEST_F(Files, ReadsOnlyWhatAReportCouldBe) {
  const std::string path = dir + "/r.json";
  std::ofstream(path) << "{\"a\":1}";
  EXPECT_EQ(readbounded(path, 100).text, "{\"a\":1}");

  const FileText big = readbounded(path, 4);
  EXPECT_FALSE(big.text.has_value());
  EXPECT_NE(big.error.find("larger than any report"), std::string::npos) << big.error;

  // A device with no end is read only up to the limit.
  const FileText endless = readbounded("/dev/zero", 1 << 20);
  EXPECT_FALSE(endless.text.has_value());
  EXPECT_NE(endless.error.find("larger than any report"), std::string::npos) << endless.error;

  EXPECT_NE(readbounded(dir + "/none", 100).error.find("cannot open"), std::string::npos);
  EXPECT_NE(readbounded(dir, 100).error.find("directory"), std::string::npos);

  // Reports are regular files: a FIFO without a writer and a device are
  // refused at once.
  EXPECT_EQ(readregular(path, 100).text, "{\"a\":1}");
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(readregular(fifo, 100).error, "is a FIFO, not a regular file; not read");
  EXPECT_EQ(readregular("/dev/zero", 100).error, "is a character device, not a regular file; not read");
  // Two names of one file are known as one.
  const std::string link = dir + "/link.json";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(readregular(link, 100).id, readregular(path, 100).id);
  EXPECT_EQ(fileid(link), fileid(path));
  EXPECT_NE(fileid(fifo), fileid(path));
}

}  // namespace
