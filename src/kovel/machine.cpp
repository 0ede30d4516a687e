/*
 * Picks facts about the machine out of system texts such as cpuinfo, meminfo and os-release, and
 * gathers facts about the build from macros. The parsers work on text they are handed; only
 * readsystemfile goes to a file. The helpers cut that text into lines and words as views into it,
 * so it must outlive them, and the parsers copy what they return. Missing or malformed input gives
 * an empty optional rather than a guess.
 */
#include "kovel/machine.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kovel/output.h"
#include "kovel/text.h"

namespace {

// The lines of a text, without their line ends.
std::vector<std::string_view> textlines(std::string_view text) {
  std::vector<std::string_view> out;
  // A final newline adds no empty line: "a\nb\n" gives two lines, as does "a\nb". Empty lines in
  // between are kept.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string_view firstline(std::string_view text) { return text.substr(0, text.find('\n')); }

// The value of "key : value" lines, for the first line whose key matches.
std::optional<std::string_view> keyed(std::string_view text, std::string_view key) {
  for (const std::string_view line : textlines(text)) {
    // Splitting at the first colon leaves later colons in the value. The first matching key
    // decides, even if its value is empty.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (trimmed(line.substr(0, colon)) == key) return trimmed(line.substr(colon + 1));
  }
  return std::nullopt;
}

std::optional<std::uint64_t> number(std::string_view s) {
  // Nineteen digits stay below 2^64, about 1.8e19, so the loop cannot overflow.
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

std::optional<std::string> parsecpumodel(std::string_view cpuinfo) {
  // Each key is sought through the whole text before the next is tried, so the order here is the
  // preference, not the order of lines. An empty value moves on to the next key.
  for (const char* key : {"model name", "Model", "Hardware", "cpu model", "cpu"}) {
    const auto v = keyed(cpuinfo, key);
    if (v && !v->empty()) return std::string(*v);
  }
  return std::nullopt;
}

std::optional<bool> parsehypervisor(std::string_view cpuinfo) {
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

std::optional<std::uint64_t> parsememtotal(std::string_view meminfo) {
  const auto v = keyed(meminfo, "MemTotal");
  if (!v) return std::nullopt;
  const auto w = words(*v);
  if (w.size() != 2 || w[1] != "kB") return std::nullopt;
  const auto kb = number(w[0]);
  // Tested before multiplying, since the product would otherwise wrap around. "16384 kB" gives
  // 16777216 bytes.
  if (!kb || *kb > UINT64_MAX / 1024) return std::nullopt;
  return *kb * 1024;
}

// Finds the bracketed choice in a list: "always [madvise] never" gives "madvise". The size test
// refuses empty brackets.
std::optional<std::string> parseselected(std::string_view text) {
  for (const std::string_view w : words(trimmed(firstline(text))))
    if (w.size() > 2 && w.front() == '[' && w.back() == ']')
      return std::string(w.substr(1, w.size() - 2));
  return std::nullopt;
}

std::optional<std::string> parseword(std::string_view text) {
  const auto w = words(trimmed(firstline(text)));
  if (w.size() != 1) return std::nullopt;
  return std::string(w[0]);
}

std::optional<std::string> parseosname(std::string_view osrelease) {
  // All lines are searched for PRETTY_NAME before NAME is considered. One pair of matching quotes
  // is removed, and an empty value is passed over.
  for (const char* key : {"PRETTY_NAME", "NAME"}) {
    for (const std::string_view line : textlines(osrelease)) {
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

std::optional<std::array<double, 3>> parseloadavg(std::string_view loadavg) {
  const auto w = words(trimmed(firstline(loadavg)));
  if (w.size() < 3) return std::nullopt;
  std::array<double, 3> out{};
  for (int i = 0; i < 3; i++) {
    const std::string s(w[i]);
    char* end = nullptr;
    out[i] = std::strtod(s.c_str(), &end);
    // The whole word must be a number. Writing !(x >= 0) instead of x < 0 also refuses NaN, which
    // strtod accepts and which compares false with everything.
    if (end == s.c_str() || *end != '\0' || !(out[i] >= 0)) return std::nullopt;
  }
  return out;
}

std::optional<std::uint64_t> parsesteal(std::string_view procstat) {
  for (const std::string_view line : textlines(procstat)) {
    const auto w = words(line);
    // cpu user nice system idle iowait irq softirq steal ...
    if (w.empty() || w[0] != "cpu") continue;
    // The label is word 0, so steal is word 8 and nine words are needed. Lines for single
    // processors, such as "cpu0", do not match the label.
    if (w.size() < 9) return std::nullopt;
    return number(w[8]);
  }
  return std::nullopt;
}

// The two settings have opposite senses, so noturbo is inverted: "1" there means no boost. It is
// consulted only when boost is absent or neither "1" nor "0".
std::optional<bool> parseboost(std::optional<std::string> boost,
                               std::optional<std::string> noturbo) {
  const auto flag = [](const std::optional<std::string>& text) -> std::optional<bool> {
    if (!text) return std::nullopt;
    const auto w = parseword(*text);
    if (w == "1") return true;
    if (w == "0") return false;
    return std::nullopt;
  };
  if (const auto b = flag(boost)) return b;
  if (const auto n = flag(noturbo)) return !*n;
  return std::nullopt;
}

std::optional<std::string> readsystemfile(const char* path) {
  // The bound is 4 << 20, or 4194304 bytes.
  FileText f = readbounded(path, 4 << 20);
  return std::move(f.text);
}

#ifndef KOVEL_VERSION
// These fallbacks let the file compile where the build does not define the macros.
#define KOVEL_VERSION "unknown"
#endif
#ifndef KOVEL_BUILD_TYPE
#define KOVEL_BUILD_TYPE "unknown"
#endif
#ifndef KOVEL_BUILD_FLAGS
#define KOVEL_BUILD_FLAGS "unknown"
#endif

BuildFacts buildfacts() {
  BuildFacts b;
  b.version = KOVEL_VERSION;
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as GCC.
  b.compiler = std::string("Clang ") + __clang_version__;
#elif defined(__GNUC__)
  b.compiler = std::string("GCC ") + __VERSION__;
#else
  b.compiler = "unknown";
#endif
  b.buildtype = KOVEL_BUILD_TYPE;
  b.flags = KOVEL_BUILD_FLAGS;
#ifdef __OPTIMIZE__
  b.optimised = true;
#else
  b.optimised = false;
#endif
#if defined(KOVEL_SANITIZE) || defined(__SANITIZE_ADDRESS__)
  b.sanitizers = true;
#else
  b.sanitizers = false;
#endif
  return b;
}
