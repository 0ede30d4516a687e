/*
 * Gives a watch a cgroup of its own, so that the command's processes can be listed, timed and
 * ended together. cgroup_for makes the directory, checks that its files tell CPU time and then
 * moves the root process in; if a later step fails, the destructor of its local CgroupDir removes
 * the directory. On success the CgroupDir is moved into a CgroupCount. There processes() refreshes
 * members_ and the escaped set, which signal_all() and held() go by, so their answers are as fresh
 * as its last call.
 */
#include "platform/cgroup_linux.h"

#include <dirent.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/proc_linux.h"
#include "platform/procfs.h"

namespace platform {

namespace {

// The cgroups a watch left beside this one (kovel-run-N whose process N
// has ended: it and its watchdog were killed at once): their processes
// killed, and they removed.
void sweep_left(const std::string& parent) {
  DIR* d = opendir(parent.c_str());
  if (d == nullptr) return;
  constexpr std::string_view PREFIX = "kovel-run-";
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    // Digits must follow the prefix to the end, so that atol reads a whole pid: "kovel-run-71"
    // passes, "kovel-run-" and "kovel-run-7a" do not.
    if (!name.starts_with(PREFIX) || name.size() == PREFIX.size() ||
        name.find_first_not_of("0123456789", PREFIX.size()) != std::string_view::npos)
      continue;
    const pid_t owner = static_cast<pid_t>(std::atol(e->d_name + PREFIX.size()));
    // Signal 0 tests for existence without sending anything. Any error but ESRCH, such as EPERM
    // for another user's process, leaves the directory alone.
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    const std::string dir = parent + "/" + e->d_name;
    write_small(dir + "/cgroup.kill", "1");
    const std::string procs = read_small(dir + "/cgroup.procs");
    for (std::size_t at = 0; at < procs.size();) {
      const std::size_t end = std::min(procs.find('\n', at), procs.size());
      if (end > at) kill(static_cast<pid_t>(std::atol(procs.c_str() + at)), SIGKILL);
      at = end + 1;
    }
    rmdir(dir.c_str());
  }
  closedir(d);
}

}  // namespace

std::optional<std::string> CgroupDir::parent(const std::string& controller) {
  const bool v2 = controller.empty();
  const std::string mountinfo = read_small("/proc/self/mountinfo"), own_text = read_small("/proc/self/cgroup");
  const auto mount = v2 ? parse_cgroup2_mount(mountinfo) : parse_cgroup1_mount(mountinfo, controller);
  const auto own = v2 ? parse_unified_cgroup(own_text) : parse_cgroup1_path(own_text, controller);
  if (!mount || !own) return std::nullopt;
  return *mount + (*own == "/" ? "" : *own);
}

std::optional<CgroupDir> CgroupDir::make(const std::string& controller, PassedOver& why) {
  const bool v2 = controller.empty();
  why.where.clear();
  why.error = 0;
  const std::string mountinfo = read_small("/proc/self/mountinfo"), own_text = read_small("/proc/self/cgroup");
  const auto mount = v2 ? parse_cgroup2_mount(mountinfo) : parse_cgroup1_mount(mountinfo, controller);
  if (!mount) {
    why.why = PassedOver::Why::NotMounted;
    return std::nullopt;
  }
  const auto own = v2 ? parse_unified_cgroup(own_text) : parse_cgroup1_path(own_text, controller);
  if (!own) {
    why.why = PassedOver::Why::NotInHierarchy;
    return std::nullopt;
  }
  const std::string parent = *mount + (*own == "/" ? "" : *own);
  // A root path of "/" adds nothing, which avoids a double slash: pid 42 gets "/kovel-run-42"
  // there and "/a/kovel-run-42" under "/a". holds() compares against this name, so it leaves out
  // the mount point.
  const std::string name = (*own == "/" ? "" : *own) + "/kovel-run-" + std::to_string(getpid());
  std::string dir = *mount + name;
  sweep_left(parent);
  if (mkdir(dir.c_str(), 0755) != 0) {
    why.why = PassedOver::Why::CannotMake;
    why.error = errno;
    why.where = parent;
    return std::nullopt;
  }
  return CgroupDir(std::move(dir), name, controller);
}

bool CgroupDir::holds(pid_t pid) const {
  const std::string text = read_small("/proc/" + std::to_string(pid) + "/cgroup");
  if (text.empty()) return true;  // it has ended: nothing tells where it was
  const auto in = controller_.empty() ? parse_unified_cgroup(text) : parse_cgroup1_path(text, controller_);
  // The match is exact: a process in a cgroup nested below this one, or whose path could not be
  // parsed, counts as outside.
  return in == name_;
}

// Removed once its processes have all been waited for (a cgroup stays
// busy for a moment after its last process ends).
CgroupDir::~CgroupDir() {
  // The move constructor empties the path of its source, so the last owner alone removes the
  // directory.
  if (dir_.empty()) return;
  // Waits about a second at most (200 tries, 5 ms apart); an error other than EBUSY ends it at
  // once.
  for (int tries = 0; tries < 200; tries++) {
    if (rmdir(dir_.c_str()) == 0 || errno != EBUSY) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string CgroupDir::read(const char* file) const { return read_small(dir_ + "/" + file); }

bool CgroupDir::write(const char* file, const std::string& text) const {
  return write_small(dir_ + "/" + file, text);
}

std::vector<std::int64_t> CgroupDir::members() const {
  std::vector<std::int64_t> pids;
  const std::string text = read("cgroup.procs");
  std::size_t i = 0;
  while (i < text.size()) {
    // Without a final newline the find gives npos, and the minimum makes the text's end close the
    // last pid.
    const std::size_t end = std::min(text.find('\n', i), text.size());
    if (end > i) pids.push_back(std::strtoll(text.c_str() + i, nullptr, 10));
    i = end + 1;
  }
  return pids;
}

CgroupCount::CgroupCount(CgroupDir dir, pid_t root, const WatchLimits& limits, std::optional<TaskClock> clock)
    : LinuxCount(root, limits.memory_bytes), dir_(std::move(dir)), clock_(std::move(clock)), walk_(getpid()) {}

std::vector<std::int64_t> CgroupCount::processes() {
  members_ = dir_.members();
  find_escaped();
  return members_;
}

void CgroupCount::find_escaped() {
  const auto now = std::chrono::steady_clock::now();
  if (now - walked_ < std::chrono::milliseconds(100)) return;
  walked_ = now;
  const std::set<std::int64_t> in(members_.begin(), members_.end());
  // A process started after cgroup.procs was read is in the tree but not in `in`; holds() asks for
  // its current cgroup, so it isn't taken for an escaped one.
  for (const auto& [pid, t] : walk_.walk(false))
    if (t.state != 'Z' && in.count(pid) == 0 && escaped_.count(pid) == 0 && !dir_.holds(pid)) escaped_.insert(pid);
  for (const std::int64_t p : escaped_)
    if (in.count(p) == 0) members_.push_back(p);
}

// The cgroup's processes and the tree's outside it, each once.
void CgroupCount::signal_all(int signal) {
  std::set<std::int64_t> all(members_.begin(), members_.end());
  for (const auto& [pid, t] : descendants(getpid()))
    if (t.state != 'Z') all.insert(pid);
  signal_each(signal, std::vector<std::int64_t>(all.begin(), all.end()));
}

void CgroupCount::kill_all() {
  // The cgroup's own kill comes first, as it takes all its members at once; the signals then reach
  // escaped processes, and members where cgroup.kill can't be written.
  dir_.kill_all();
  signal_all(SIGKILL);
}

std::optional<Checked> CgroupCount::checked() const {
  if (!clock_) return std::nullopt;
  return Checked{Accounting::TaskClock, more_};
}

CpuTime CgroupCount::held(CpuTime now) {
  if (clock_ && !escaped_.empty()) {
    const double clock = clock_->seconds();
    // With 2 s user and 1 s system against a clock of 5 s, more_ becomes at least 2 and user
    // becomes 4, so the total matches the clock. The missed time all goes to user.
    if (clock > now.total()) {
      more_ = std::max(more_, clock - now.total());
      now.user = clock - now.system;
    }
  }
  // A lower total leaves the earlier reading standing, so callers never see time go back.
  if (now.total() >= last_.total()) last_ = now;
  return last_;
}

std::optional<CgroupDir> cgroup_for(const std::string& controller, pid_t root, bool (*tells_time)(const CgroupDir&),
                                    PassedOver& why) {
  std::optional<CgroupDir> dir = CgroupDir::make(controller, why);
  if (!dir) return std::nullopt;
  if (!tells_time(*dir)) {
    why.why = PassedOver::Why::TellsNoTime;
    why.where = dir->path().substr(0, dir->path().rfind('/'));
    return std::nullopt;
  }
  if (!dir->join(root)) {
    why.why = PassedOver::Why::CannotJoin;
    // Saved before the return destroys `dir`, whose rmdir may change errno.
    why.error = errno;
    return std::nullopt;
  }
  return dir;
}

}  // namespace platform
