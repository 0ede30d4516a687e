#include "platform/cgroup_linux.h"

#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/proc_linux.h"
#include "platform/procfs.h"

namespace platform {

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
  std::string dir = parent + "/kovel-run-" + std::to_string(getpid());
  if (mkdir(dir.c_str(), 0755) != 0) {
    why.why = PassedOver::Why::CannotMake;
    why.error = errno;
    why.where = parent;
    return std::nullopt;
  }
  return CgroupDir(std::move(dir));
}

// Removed once its processes have all been waited for (a cgroup stays
// busy for a moment after its last process ends).
CgroupDir::~CgroupDir() {
  if (dir_.empty()) return;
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
    const std::size_t end = std::min(text.find('\n', i), text.size());
    if (end > i) pids.push_back(std::strtoll(text.c_str() + i, nullptr, 10));
    i = end + 1;
  }
  return pids;
}

std::vector<std::int64_t> CgroupCount::processes() {
  members_ = dir_.members();
  return members_;
}

std::optional<std::uint64_t> CgroupCount::memory() {
  std::uint64_t sum = 0;
  for (const std::int64_t p : members_) sum += resident_bytes(static_cast<pid_t>(p));
  peak_ = std::max(peak_, sum);
  return sum;
}

std::optional<std::uint64_t> CgroupCount::peak_memory() { return std::max(peak_, children_peak_memory()); }

void CgroupCount::kill_all() {
  dir_.kill_all();
  signal_all(SIGKILL);
}

CpuTime CgroupCount::held(CpuTime now) {
  if (now.total() >= last_.total()) last_ = now;
  return last_;
}

}  // namespace platform
