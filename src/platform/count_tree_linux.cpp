// The count of the process tree as /proc shows it: the time of the
// children this process waited for (this process is the reaper of what the
// tree's processes leave, so that each is found and waited for), and of
// every process still running with the children each has waited for.
// A process that ends and is waited for by one that never is (a parent
// that ignores SIGCHLD) leaves with its time uncounted.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/proc_linux.h"
#include "platform/watch_linux.h"

namespace platform {

namespace {

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

class TreeCount : public LinuxCount {
 public:
  explicit TreeCount(pid_t root) : LinuxCount(root), ticks_(double(sysconf(_SC_CLK_TCK))) {
    // This process's earlier children are no part of this command's time.
    getrusage(RUSAGE_CHILDREN, &before_);
  }

  Accounting way() const override { return Accounting::ProcessTree; }

  CpuTime cpu() override {
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    CpuTime now{seconds_of(children.ru_utime) - seconds_of(before_.ru_utime),
                seconds_of(children.ru_stime) - seconds_of(before_.ru_stime)};
    // The processes found at the last walk, read anew; one that has since
    // ended and been waited for is in this process's own count.
    for (auto it = found_.begin(); it != found_.end();) {
      const auto fresh = parse_stat_times(read_small("/proc/" + std::to_string(it->first) + "/stat"));
      if (!fresh || fresh->parent != it->second.parent) {
        it = found_.erase(it);
        continue;
      }
      now.user += double(fresh->user + fresh->children_user) / ticks_;
      now.system += double(fresh->system + fresh->children_system) / ticks_;
      (it++)->second = *fresh;
    }
    // A time that only grows is never read lower than before: a process
    // that ended between two readings, waited for by one that this process
    // could not count, leaves the readings without leaving the time spent.
    if (now.total() >= last_.total()) last_ = now;
    return last_;
  }

  std::vector<std::int64_t> processes() override {
    found_ = descendants(getpid());
    return last_found();
  }

  std::optional<std::uint64_t> memory() override {
    std::uint64_t sum = 0;
    for (const std::int64_t p : last_found()) sum += resident_bytes(static_cast<pid_t>(p));
    peak_ = std::max(peak_, sum);
    return sum;
  }

  std::optional<std::uint64_t> peak_memory() override { return std::max(peak_, children_peak_memory()); }

  void kill_all() override { signal_all(SIGKILL); }

 protected:
  std::vector<std::int64_t> last_found() const override {
    std::vector<std::int64_t> running;
    for (const auto& [pid, t] : found_)
      if (t.state != 'Z' && t.state != 'X') running.push_back(pid);
    return running;
  }

 private:
  const double ticks_;
  rusage before_{};
  std::map<pid_t, StatTimes> found_;
  CpuTime last_;
  std::uint64_t peak_ = 0;
};

}  // namespace

std::unique_ptr<LinuxCount> make_tree_count(pid_t root, PassedOver&) { return std::make_unique<TreeCount>(root); }

}  // namespace platform
