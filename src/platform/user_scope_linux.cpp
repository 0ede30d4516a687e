// A cgroup that systemd delegates to the user, where this process cannot
// make one of its own (a user who is not root): the watcher's program is
// started again, the same process with the same arguments, in a transient
// scope of the user's systemd that is delegated to them (systemd-run
// --user --scope -p Delegate=yes), in which it may make the tree's cgroup.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cgroup_linux.h"
#include "platform/proc_linux.h"
#include "platform/procfs.h"
#include "platform/watch_linux.h"

namespace platform {

namespace {

// systemd-run where the system keeps it: never one found on PATH.
const char* systemd_run() {
  for (const char* path : {"/usr/bin/systemd-run", "/bin/systemd-run"})
    if (access(path, X_OK) == 0) return path;
  return nullptr;
}

std::string scope_name() { return "kovel-run-" + std::to_string(getpid()); }

// Runs a command with nothing of this process's output, and tells whether
// it exited with status 0.
bool succeeds(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    for (const int fd : {0, 1, 2}) dup2(null, fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// This program's arguments as it was started, from /proc/self/cmdline.
std::vector<std::string> own_arguments() {
  const std::string text = read_small("/proc/self/cmdline");
  std::vector<std::string> args;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\0', at), text.size());
    args.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

}  // namespace

bool in_delegated_scope() {
  const auto own = parse_unified_cgroup(read_small("/proc/self/cgroup"));
  std::string tail = "/";
  tail += scope_name();
  tail += ".scope";
  return own && own->size() >= tail.size() && own->compare(own->size() - tail.size(), tail.size(), tail) == 0;
}

void enter_delegated_scope() {
  const std::optional<std::string> parent = CgroupDir::parent("");
  if (!parent || access(parent->c_str(), W_OK) == 0 || in_delegated_scope()) return;
  const char* run = systemd_run();
  if (run == nullptr) return;
  const std::vector<std::string> scope = {run, "--user", "--scope", "--quiet", "--collect", "-p", "Delegate=yes"};
  // Only where the user's systemd answers: started again, this process
  // cannot come back.
  std::vector<std::string> probe = scope;
  probe.insert(probe.end(), {"--", "/bin/true"});
  if (!succeeds(probe)) return;
  std::vector<std::string> again = scope;
  again.insert(again.end(), {"--unit=" + scope_name(), "--", "/proc/self/exe"});
  const std::vector<std::string> args = own_arguments();
  if (args.empty()) return;
  again.insert(again.end(), args.begin() + 1, args.end());
  std::vector<char*> argv;
  for (const std::string& a : again) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  execv(run, argv.data());
}

}  // namespace platform
