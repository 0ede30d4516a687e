#include "platform/memory_hold_linux.h"

#include <string>
#include <string_view>

#include "platform/procfs.h"

namespace platform {

namespace {

// Whether a cgroup.controllers line ("cpuset cpu io memory pids") names
// the memory controller.
bool lists_memory(std::string_view controllers) {
  while (!controllers.empty()) {
    const std::size_t end = controllers.find_first_of(" \n");
    if (controllers.substr(0, end) == "memory") return true;
    if (end == std::string_view::npos) break;
    controllers.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::optional<MemoryHold> MemoryHold::make(std::optional<std::uint64_t> limit, pid_t root, const CgroupDir* own) {
  const std::string bytes = limit ? std::to_string(*limit) : std::string();
  if (own != nullptr && lists_memory(own->read("cgroup.controllers"))) {
    if (limit) {
      if (!own->write("memory.max", bytes)) return std::nullopt;
      // No swap to go to, where the system has swap.
      if (!own->read("memory.swap.max").empty()) own->write("memory.swap.max", "0");
    }
    return MemoryHold(own, std::nullopt);
  }
  // A cgroup of its own only to hold a limit.
  if (!limit) return std::nullopt;
  PassedOver why{Accounting::CgroupV1, PassedOver::Why::NotAsked, 0, {}};
  std::optional<CgroupDir> made = CgroupDir::make("memory", why);
  if (!made) return std::nullopt;
  // The limit before the process joins; the one with swap, where the
  // system counts swap, may not be below it.
  if (limit && (!made->write("memory.limit_in_bytes", bytes) ||
                (!made->read("memory.memsw.limit_in_bytes").empty() &&
                 !made->write("memory.memsw.limit_in_bytes", bytes))))
    return std::nullopt;
  if (!made->join(root)) return std::nullopt;
  return MemoryHold(nullptr, std::move(made));
}

std::uint64_t MemoryHold::current() const {
  return parse_whole(dir().read(v2() ? "memory.current" : "memory.usage_in_bytes")).value_or(0);
}

std::optional<std::uint64_t> MemoryHold::peak() const {
  return parse_whole(dir().read(v2() ? "memory.peak" : "memory.max_usage_in_bytes"));
}

bool MemoryHold::limit_reached() const {
  return parse_oom_kills(dir().read(v2() ? "memory.events" : "memory.oom_control")).value_or(0) > 0;
}

}  // namespace platform
