#include "platform/procfs.h"

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// The lines of a text, without their line ends.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The text without leading and trailing white space.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\v\f";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The value of "key : value" lines, for the first line whose key matches.
std::optional<std::string_view> keyed(std::string_view text, std::string_view key) {
  for (const std::string_view line : text_lines(text)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (trimmed(line.substr(0, colon)) == key) return trimmed(line.substr(colon + 1));
  }
  return std::nullopt;
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (const char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  return v;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') j++;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

std::optional<std::string> parse_cpu_model(std::string_view cpuinfo) {
  for (const char* key : {"model name", "Model", "Hardware", "cpu model", "cpu"}) {
    const auto v = keyed(cpuinfo, key);
    if (v && !v->empty()) return std::string(*v);
  }
  return std::nullopt;
}

std::optional<bool> parse_hypervisor(std::string_view cpuinfo) {
  for (const char* key : {"flags", "Features"}) {
    if (const auto v = keyed(cpuinfo, key)) {
      for (const std::string_view w : words(*v))
        if (w == "hypervisor") return true;
      // Only x86 names the flag; elsewhere its absence says nothing.
      return key == std::string_view("flags") ? std::optional<bool>(false) : std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_mem_total(std::string_view meminfo) {
  const auto v = keyed(meminfo, "MemTotal");
  if (!v) return std::nullopt;
  const auto w = words(*v);
  if (w.size() != 2 || w[1] != "kB") return std::nullopt;
  const auto kb = number(w[0]);
  if (!kb || *kb > UINT64_MAX / 1024) return std::nullopt;
  return *kb * 1024;
}

std::optional<std::string> parse_selected(std::string_view text) {
  for (const std::string_view w : words(trimmed(first_line(text))))
    if (w.size() > 2 && w.front() == '[' && w.back() == ']')
      return std::string(w.substr(1, w.size() - 2));
  return std::nullopt;
}

std::optional<std::string> parse_word(std::string_view text) {
  const auto w = words(trimmed(first_line(text)));
  if (w.size() != 1) return std::nullopt;
  return std::string(w[0]);
}

std::optional<std::string> parse_os_name(std::string_view osrelease) {
  for (const char* key : {"PRETTY_NAME", "NAME"}) {
    for (const std::string_view line : text_lines(osrelease)) {
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos || trimmed(line.substr(0, eq)) != key) continue;
      std::string_view v = trimmed(line.substr(eq + 1));
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      if (!v.empty()) return std::string(v);
    }
  }
  return std::nullopt;
}

std::optional<std::array<double, 3>> parse_load_average(std::string_view loadavg) {
  const auto w = words(trimmed(first_line(loadavg)));
  if (w.size() < 3) return std::nullopt;
  std::array<double, 3> out{};
  for (int i = 0; i < 3; i++) {
    const std::string s(w[i]);
    char* end = nullptr;
    out[i] = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || !(out[i] >= 0)) return std::nullopt;
  }
  return out;
}

std::optional<std::uint64_t> parse_steal(std::string_view procstat) {
  for (const std::string_view line : text_lines(procstat)) {
    const auto w = words(line);
    // cpu user nice system idle iowait irq softirq steal ...
    if (w.empty() || w[0] != "cpu") continue;
    if (w.size() < 9) return std::nullopt;
    return number(w[8]);
  }
  return std::nullopt;
}

std::optional<bool> parse_boost(const std::optional<std::string>& boost,
                                const std::optional<std::string>& no_turbo) {
  const auto flag = [](const std::optional<std::string>& text) -> std::optional<bool> {
    if (!text) return std::nullopt;
    const auto w = parse_word(*text);
    if (w == "1") return true;
    if (w == "0") return false;
    return std::nullopt;
  };
  if (const auto b = flag(boost)) return b;
  if (const auto n = flag(no_turbo)) return !*n;
  return std::nullopt;
}

std::optional<std::string> parse_cpu_brand(std::string_view brand) {
  const std::string_view name = trimmed(brand.substr(0, brand.find('\0')));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace platform
