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

#include "kovel/io/linereader.h"
#include "kovel/io/messages.h"
#include "platform/files.h"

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

// Why a write failed, in kovel's words; nothing when it did not.
std::optional<std::string> write_message(const std::string& path, std::string_view content) {
  const auto error = platform::write_whole(path, content);
  return error ? std::optional<std::string>(write_error_message(*error)) : std::nullopt;
}

// Why a read failed, in kovel's words; empty when it did not.
std::string read_message(const std::string& path, std::size_t limit, bool regular_only) {
  const platform::FileText f = platform::read_file(path, limit, regular_only);
  return f.error ? read_error_message(*f.error, limit) : "";
}

// Ends the test program within `seconds` should a test that touches a FIFO
// wait on it for good: a hang fails in seconds, not at the suite's limit.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds) { alarm(seconds); }
  ~HangGuard() { alarm(0); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
};

class Files : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kovel-files-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override {
    [[maybe_unused]] const int removed = std::system(("rm -rf " + dir).c_str());
  }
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
  EXPECT_FALSE(platform::write_whole(path, "first\n").has_value());
  EXPECT_EQ(slurp(path), "first\n");
  EXPECT_FALSE(platform::write_whole(path, "second\n").has_value());
  EXPECT_EQ(slurp(path), "second\n");
  EXPECT_EQ(entries(), 1);  // no temporary file left

  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "an ordinary file, readable as any new file is";

  // A file that is replaced keeps its mode, however private.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_FALSE(platform::write_whole(path, "third\n").has_value());
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_FALSE(platform::write_whole(path, "fourth\n").has_value());
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, geteuid());

  for (const std::string& bad : {dir + "/missing/report.json", dir, dir + "/"}) {
    SCOPED_TRACE(bad);
    const auto error = write_message(bad, "x");
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(dir), std::string::npos) << *error;
    EXPECT_TRUE(platform::probe_writable(bad).has_value());
  }
  EXPECT_FALSE(platform::probe_writable(path).has_value());
  EXPECT_EQ(slurp(path), "fourth\n");
  EXPECT_EQ(entries(), 1);
}

// A link is followed and stays a link; a device or FIFO is written through,
// never replaced by a regular file.
TEST_F(Files, LinksAndDevicesAreWrittenNotReplaced) {
  const HangGuard guard(20);
  const std::string target = dir + "/chart.svg", link = dir + "/link.svg";
  std::ofstream(target) << "old\n";
  ASSERT_EQ(symlink("chart.svg", link.c_str()), 0);
  EXPECT_FALSE(platform::write_whole(link, "new\n").has_value());
  EXPECT_EQ(slurp(target), "new\n");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // A link to a name that does not exist yet creates the file it names.
  const std::string dangling = dir + "/dangling.svg";
  ASSERT_EQ(symlink((dir + "/made.svg").c_str(), dangling.c_str()), 0);
  EXPECT_FALSE(platform::write_whole(dangling, "made\n").has_value());
  EXPECT_EQ(slurp(dir + "/made.svg"), "made\n");
  EXPECT_EQ(entries(), 4);  // no temporary file left

  // A FIFO nobody reads is an error at once, not a wait.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto unread = write_message(fifo, "x");
  ASSERT_TRUE(unread.has_value());
  EXPECT_EQ(*unread, "cannot write " + fifo + ": it is a FIFO that nothing reads");
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  if (geteuid() != 0) GTEST_SKIP() << "making device files needs root";
  const std::string full = dir + "/full", null = dir + "/null";
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  const auto nospace = write_message(full, "x");
  ASSERT_TRUE(nospace.has_value());
  EXPECT_NE(nospace->find("No space left on device"), std::string::npos) << *nospace;
  EXPECT_FALSE(platform::write_whole(null, "x").has_value());
  for (const std::string& device : {full, null}) {
    ASSERT_EQ(lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << device << " is still a device";
  }
}

TEST_F(Files, NamesUpToTheSystemsLimit) {
  const std::string longest = dir + "/" + std::string(251, 'n') + ".svg";  // 255 bytes
  EXPECT_FALSE(platform::probe_writable(longest).has_value());
  EXPECT_FALSE(platform::write_whole(longest, "x").has_value());
  EXPECT_EQ(slurp(longest), "x");
  EXPECT_EQ(entries(), 1);
}

TEST_F(Files, ReadsOnlyWhatAReportCouldBe) {
  const HangGuard guard(20);
  const std::string path = dir + "/r.json";
  std::ofstream(path) << "{\"a\":1}";
  EXPECT_EQ(platform::read_bounded(path, 100).text, "{\"a\":1}");
  EXPECT_EQ(read_message(path, 7, false), "") << "a file of exactly the limit is read";

  EXPECT_EQ(read_message(path, 4, false), "is 7 bytes, larger than any report (4 bytes at most); not read");
  // A device with no end is read only up to the limit.
  EXPECT_EQ(read_message("/dev/zero", 1 << 20, false),
            "is larger than any report (1048576 bytes at most); not read further");
  EXPECT_EQ(read_message(dir + "/none", 100, false), "cannot open: No such file or directory");
  EXPECT_EQ(read_message(dir, 100, false), "is a directory, not a report");

  // Reports are regular files: a FIFO without a writer and a device are
  // refused at once.
  EXPECT_EQ(platform::read_regular(path, 100).text, "{\"a\":1}");
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_message(fifo, 100, true), "is a FIFO, not a regular file; not read");
  EXPECT_EQ(read_message("/dev/zero", 100, true), "is a character device, not a regular file; not read");
  // Two names of one file are known as one.
  const std::string link = dir + "/link.json";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(platform::read_regular(link, 100).id, platform::read_regular(path, 100).id);
  EXPECT_EQ(platform::file_id(link), platform::file_id(path));
  EXPECT_NE(platform::file_id(fifo), platform::file_id(path));
}

}  // namespace
