// A bound on each case of a test program whose cases watch processes, so
// that a fault in the watcher makes a case fail, never hang: a case that
// runs past its time (a watched process never stopped, a watcher that
// never returns) ends the program, naming the case, after it has killed
// every process the program started and that still runs (the shells of a
// command, a kovel that never ends: a kovel's own watchdog then ends what
// its solver left); and every process the program starts is held to a
// CPU time of its own (RLIMIT_CPU, which each process inherits), so that a
// busy process a fault left running ends by itself. Each test file
// registers it once, at namespace scope:
//   const bool bounded_cases = bounded::each_case(180, 60);
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace bounded {

// Every descendant of this process, from each process's parent in /proc.
inline std::set<pid_t> descendants() {
  std::multimap<pid_t, pid_t> children;
  if (DIR* d = opendir("/proc")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const std::size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2)
        children.emplace(parent, static_cast<pid_t>(std::atol(e->d_name)));
    }
    closedir(d);
  }
  std::set<pid_t> found;
  std::vector<pid_t> next{getpid()};
  while (!next.empty()) {
    const pid_t p = next.back();
    next.pop_back();
    for (auto [at, end] = children.equal_range(p); at != end; ++at)
      if (found.insert(at->second).second) next.push_back(at->second);
  }
  return found;
}

// The case running and its deadline, and a thread that ends the program
// where the deadline passes. Never freed: the thread outlives every case,
// and the program's end.
struct Guard {
  unsigned seconds = 0;
  std::mutex mutex;
  std::condition_variable changed;
  std::string name;
  std::optional<std::chrono::steady_clock::time_point> deadline;

  void run() {
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
      if (!deadline) {
        changed.wait(hold);
      } else if (changed.wait_until(hold, *deadline) == std::cv_status::timeout &&
                 std::chrono::steady_clock::now() >= *deadline) {
        break;
      }
    }
    std::fprintf(stderr, "\n%s did not end within %u s: a watched process was never stopped, or the watcher never "
                 "returned; its processes are killed\n", name.c_str(), seconds);
    for (int round = 0; round < 3; round++)
      for (const pid_t p : descendants()) kill(p, SIGKILL);
    std::_Exit(1);
  }
};
inline Guard* guard = nullptr;

class EachCase : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& test) override {
    const std::lock_guard<std::mutex> hold(guard->mutex);
    guard->name = std::string(test.test_suite_name()) + "." + test.name();
    guard->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guard->seconds);
    guard->changed.notify_all();
  }

  void OnTestEnd(const testing::TestInfo&) override {
    const std::lock_guard<std::mutex> hold(guard->mutex);
    guard->deadline.reset();
    guard->changed.notify_all();
  }
};

// Each case ends within `seconds` of wall time, and each process started
// uses at most `cpu_seconds` of CPU (then SIGXCPU, and SIGKILL a few
// seconds later), where no lower limit holds already.
inline bool each_case(unsigned seconds, rlim_t cpu_seconds) {
  rlimit cpu{};
  if (getrlimit(RLIMIT_CPU, &cpu) == 0 && (cpu.rlim_cur == RLIM_INFINITY || cpu.rlim_cur > cpu_seconds)) {
    cpu.rlim_cur = cpu_seconds;
    if (cpu.rlim_max == RLIM_INFINITY || cpu.rlim_max > cpu_seconds + 5) cpu.rlim_max = cpu_seconds + 5;
    setrlimit(RLIMIT_CPU, &cpu);
  }
  guard = new Guard;
  guard->seconds = seconds;
  // The thread takes no signal: those are for the cases' own watchers.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread(&Guard::run, guard).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  testing::UnitTest::GetInstance()->listeners().Append(new EachCase);  // gtest owns it
  return true;
}

}  // namespace bounded
