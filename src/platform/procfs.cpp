/*
 * Turns the text of kernel and system files into numbers, names and lists. A few small helpers cut
 * a text into lines, words and "key : value" pairs as views into the caller's buffer, and the
 * public parsers build on them and copy what they return, so results outlive the input. Numbers go
 * through one strict digit parser, and a text that does not have the expected form gives an empty
 * result. The functions share no changing state and can be called in any order; cpuid_brand alone
 * asks the processor instead of reading a text.
 */
#include "platform/procfs.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The lines of a text, without their line ends.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\n\nb\n" gives "a", "" and "b": an
  // empty line in the middle is kept, but the final line end adds none.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Without a line end, find gives npos and substr returns the whole text.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The text without leading and trailing white space.
std::string_view trimmed(std::string_view text) {
  // The line feed is not in this set, so callers cut the text into lines first; a carriage return
  // is, so lines ending in "\r\n" work as well.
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
    // The whole trimmed key must match, so "cpu" does not find "cpu model". The value runs from
    // the first colon and may hold further colons.
    if (trimmed(line.substr(0, colon)) == key) return trimmed(line.substr(colon + 1));
  }
  return std::nullopt;
}

// Takes digits alone: a sign, a space or a point makes it nothing.
std::optional<std::uint64_t> number(std::string_view s) {
  // Nineteen digits are at most 9999999999999999999, below 2^64 (about 1.8e19), so the sum below
  // cannot overflow. A longer text is refused, even if its value would fit.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (const char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  return v;
}

// Splits at runs of spaces and tabs, so no word is empty. A line feed is no separator and would
// stay inside a word.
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

// A number as /proc/cpuinfo writes the ARM ids: "0x41", "0xd08".
std::optional<unsigned> hex_number(std::string_view s) {
  // Ten characters are "0x" and eight digits, which just fill a 32-bit unsigned.
  if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
    return std::nullopt;
  unsigned v = 0;
  for (const char ch : s.substr(2)) {
    unsigned d;
    if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
    else if (ch >= 'a' && ch <= 'f') d = static_cast<unsigned>(ch - 'a' + 10);
    else if (ch >= 'A' && ch <= 'F') d = static_cast<unsigned>(ch - 'A' + 10);
    else return std::nullopt;
    v = v * 16 + d;
  }
  return v;
}

// Both numbers make the key, since implementers number their parts independently: part 0x001
// stands under 0x46 and under 0x51 with different names.
struct ArmPart {
  unsigned implementer, part;
  const char* name;
};

// The common ARM cores, as the kernel's own tables and the vendors name
// them.
constexpr ArmPart ARM_PARTS[] = {
    {0x41, 0xd02, "Arm Cortex-A34"},     {0x41, 0xd03, "Arm Cortex-A53"},
    {0x41, 0xd04, "Arm Cortex-A35"},     {0x41, 0xd05, "Arm Cortex-A55"},
    {0x41, 0xd06, "Arm Cortex-A65"},     {0x41, 0xd07, "Arm Cortex-A57"},
    {0x41, 0xd08, "Arm Cortex-A72"},     {0x41, 0xd09, "Arm Cortex-A73"},
    {0x41, 0xd0a, "Arm Cortex-A75"},     {0x41, 0xd0b, "Arm Cortex-A76"},
    {0x41, 0xd0c, "Arm Neoverse N1"},    {0x41, 0xd0d, "Arm Cortex-A77"},
    {0x41, 0xd0e, "Arm Cortex-A76AE"},   {0x41, 0xd40, "Arm Neoverse V1"},
    {0x41, 0xd41, "Arm Cortex-A78"},     {0x41, 0xd42, "Arm Cortex-A78AE"},
    {0x41, 0xd43, "Arm Cortex-A65AE"},   {0x41, 0xd44, "Arm Cortex-X1"},
    {0x41, 0xd46, "Arm Cortex-A510"},    {0x41, 0xd47, "Arm Cortex-A710"},
    {0x41, 0xd48, "Arm Cortex-X2"},      {0x41, 0xd49, "Arm Neoverse N2"},
    {0x41, 0xd4a, "Arm Neoverse E1"},    {0x41, 0xd4b, "Arm Cortex-A78C"},
    {0x41, 0xd4c, "Arm Cortex-X1C"},     {0x41, 0xd4d, "Arm Cortex-A715"},
    {0x41, 0xd4e, "Arm Cortex-X3"},      {0x41, 0xd4f, "Arm Neoverse V2"},
    {0x41, 0xd80, "Arm Cortex-A520"},    {0x41, 0xd81, "Arm Cortex-A720"},
    {0x41, 0xd82, "Arm Cortex-X4"},      {0x41, 0xd84, "Arm Neoverse V3"},
    {0x41, 0xd85, "Arm Cortex-X925"},    {0x41, 0xd87, "Arm Cortex-A725"},
    {0x41, 0xd8e, "Arm Neoverse N3"},
    {0x46, 0x001, "Fujitsu A64FX"},
    {0x48, 0xd01, "HiSilicon TaiShan v110"},
    {0x4e, 0x003, "NVIDIA Denver"},      {0x4e, 0x004, "NVIDIA Carmel"},
    {0x51, 0x800, "Qualcomm Kryo 2xx Gold"},   {0x51, 0x801, "Qualcomm Kryo 2xx Silver"},
    {0x51, 0x802, "Qualcomm Kryo 3xx Gold"},   {0x51, 0x803, "Qualcomm Kryo 3xx Silver"},
    {0x51, 0x804, "Qualcomm Kryo 4xx Gold"},   {0x51, 0x805, "Qualcomm Kryo 4xx Silver"},
    {0x51, 0xc00, "Qualcomm Falkor"},          {0x51, 0x001, "Qualcomm Oryon"},
    {0x61, 0x022, "Apple M1 Icestorm"},        {0x61, 0x023, "Apple M1 Firestorm"},
    {0x61, 0x024, "Apple M1 Pro Icestorm"},    {0x61, 0x025, "Apple M1 Pro Firestorm"},
    {0x61, 0x028, "Apple M1 Max Icestorm"},    {0x61, 0x029, "Apple M1 Max Firestorm"},
    {0x61, 0x032, "Apple M2 Blizzard"},        {0x61, 0x033, "Apple M2 Avalanche"},
    {0x61, 0x034, "Apple M2 Pro Blizzard"},    {0x61, 0x035, "Apple M2 Pro Avalanche"},
    {0x61, 0x038, "Apple M2 Max Blizzard"},    {0x61, 0x039, "Apple M2 Max Avalanche"},
    {0xc0, 0xac3, "Ampere Ampere-1"},          {0xc0, 0xac4, "Ampere Ampere-1A"},
};

// The ARM cores /proc/cpuinfo lists, by name, each kind once in the order
// they first appear; nothing when it names no CPU implementer.
std::optional<std::string> parse_arm_cpu_model(std::string_view cpuinfo) {
  std::vector<std::string> kinds;
  std::optional<unsigned> implementer;
  for (const std::string_view line : text_lines(cpuinfo)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (key == "CPU implementer") {
      // Holds for the part lines that follow, until the next implementer line. A value that is not
      // hexadecimal clears it, so those parts are passed over rather than named under the previous
      // core's implementer.
      implementer = hex_number(value);
    } else if (key == "CPU part" && implementer) {
      if (const auto part = hex_number(value)) {
        const std::string name = arm_cpu_name(*implementer, *part);
        bool known = false;
        // Compared by name, so eight processor entries of two kinds give two names. A linear
        // search keeps the order of appearance, which a set would lose.
        for (const std::string& k : kinds) known = known || k == name;
        if (!known) kinds.push_back(name);
      }
    }
  }
  if (kinds.empty()) return std::nullopt;
  std::string out;
  for (const std::string& k : kinds) out += (out.empty() ? "" : " + ") + k;
  return out;
}

}  // namespace

std::string arm_cpu_name(unsigned implementer, unsigned part) {
  for (const ArmPart& p : ARM_PARTS)
    if (p.implementer == implementer && p.part == part) return p.name;
  char numbers[64];
  // The longest result, with two eight-digit numbers, is 42 characters, so it fits the buffer.
  std::snprintf(numbers, sizeof numbers, "ARM implementer 0x%02x part 0x%03x", implementer, part);
  return numbers;
}

std::optional<std::string> parse_cpu_model(std::string_view cpuinfo) {
  // Tried first, because an ARM file can also hold "model name" or "Hardware" lines, which would
  // otherwise win over the core names.
  if (auto arm = parse_arm_cpu_model(cpuinfo)) return arm;
  // The order is the preference: each key is sought in the whole text before the next is tried,
  // wherever the lines stand. A key found with an empty value passes the choice on to the next.
  for (const char* key : {"model name", "Model", "Hardware", "cpu model", "cpu"}) {
    const auto v = keyed(cpuinfo, key);
    if (v && !v->empty()) return std::string(*v);
  }
  return std::nullopt;
}

std::optional<bool> parse_hypervisor(std::string_view cpuinfo) {
  for (const char* key : {"flags", "Features"}) {
    if (const auto v = keyed(cpuinfo, key)) {
      // Compared word by word, so a longer flag that merely contains the name does not count.
      for (const std::string_view w : words(*v))
        if (w == "hypervisor") return true;
      // Only x86 names the flag; elsewhere its absence says nothing.
      return key == std::string_view("flags") ? std::optional<bool>(false) : std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

// The bytes of a "Key:   N kB" line, as /proc/meminfo and smaps write them.
std::optional<std::uint64_t> keyed_kilobytes(std::string_view text, std::string_view key) {
  const auto v = keyed(text, key);
  if (!v) return std::nullopt;
  const auto w = words(*v);
  if (w.size() != 2 || w[1] != "kB") return std::nullopt;
  const auto kb = number(w[0]);
  // Keeps the multiplication from overflowing: number lets through values near 1e19, while the
  // bound is about 1.8e16. "2048 kB" passes and gives 2097152.
  if (!kb || *kb > UINT64_MAX / 1024) return std::nullopt;
  return *kb * 1024;
}

}  // namespace

std::optional<std::uint64_t> parse_mem_total(std::string_view meminfo) {
  return keyed_kilobytes(meminfo, "MemTotal");
}

std::optional<std::string> parse_selected(std::string_view text) {
  // For "always [madvise] never" the second word has both brackets and gives "madvise". A bare
  // "[]" is too short to count, and a text without brackets gives nothing.
  for (const std::string_view w : words(trimmed(first_line(text))))
    if (w.size() > 2 && w.front() == '[' && w.back() == ']')
      return std::string(w.substr(1, w.size() - 2));
  return std::nullopt;
}

std::optional<std::string> parse_word(std::string_view text) {
  const auto w = words(trimmed(first_line(text)));
  // Exactly one word is required: a first line of two words gives nothing, not its first word. The
  // parsers of flags, CPU lists, cache sizes and whole numbers rely on this to refuse other texts.
  if (w.size() != 1) return std::nullopt;
  return std::string(w[0]);
}

std::optional<std::string> parse_os_name(std::string_view osrelease) {
  // The keys are the outer loop, so PRETTY_NAME wins even where NAME stands above it in the file.
  for (const char* key : {"PRETTY_NAME", "NAME"}) {
    for (const std::string_view line : text_lines(osrelease)) {
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos || trimmed(line.substr(0, eq)) != key) continue;
      std::string_view v = trimmed(line.substr(eq + 1));
      // Quotes are removed only as a matching pair; the size check keeps a lone quote from being
      // taken as both ends. Escapes inside the quotes are left as they are.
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
    // strtod needs a terminating NUL, which a view into the text does not have.
    const std::string s(w[i]);
    char* end = nullptr;
    out[i] = std::strtod(s.c_str(), &end);
    // Refuses a word without a number, one with characters after it, and negatives. Written as !(x
    // >= 0), the test also refuses NaN, for which x < 0 would be false.
    if (end == s.c_str() || *end != '\0' || !(out[i] >= 0)) return std::nullopt;
  }
  return out;
}

std::optional<std::uint64_t> parse_steal(std::string_view procstat) {
  for (const std::string_view line : text_lines(procstat)) {
    const auto w = words(line);
    // cpu user nice system idle iowait irq softirq steal ...
    if (w.empty() || w[0] != "cpu") continue;
    // A line that ends before the steal column gives nothing, which differs from a steal time of
    // 0.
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
  // A "boost" that is absent or neither 0 nor 1 leaves the answer to no_turbo, whose sense is
  // reversed: no_turbo "1" gives false.
  if (const auto b = flag(boost)) return b;
  if (const auto n = flag(no_turbo)) return !*n;
  return std::nullopt;
}

std::optional<std::string> parse_cpu_brand(std::string_view brand) {
  // Cut at the first NUL before trimming, as trimmed does not remove NULs and would leave the
  // padding spaces in front of them.
  const std::string_view name = trimmed(brand.substr(0, brand.find('\0')));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::optional<Architecture> parse_cpu_architecture(std::string_view cpuinfo) {
  if (keyed(cpuinfo, "vendor_id")) return Architecture::X86;
  if (keyed(cpuinfo, "CPU implementer")) return Architecture::Arm;
  return std::nullopt;
}

std::optional<Architecture> windows_machine_architecture(std::uint16_t machine) {
  switch (machine) {
    case 0x8664:  // IMAGE_FILE_MACHINE_AMD64
    case 0x014c:  // IMAGE_FILE_MACHINE_I386
      return Architecture::X86;
    case 0xaa64:  // IMAGE_FILE_MACHINE_ARM64
    case 0x01c4:  // IMAGE_FILE_MACHINE_ARMNT
      return Architecture::Arm;
    default: return std::nullopt;
  }
}

std::optional<bool> runs_emulated(Architecture built, std::optional<Architecture> native) {
  // Other stands for any number of architectures, so two Others need not be the same and no answer
  // is given. 32-bit and 64-bit x86 are one value here, so a 32-bit build on a 64-bit machine does
  // not count as emulated.
  if (!native || built == Architecture::Other || *native == Architecture::Other) return std::nullopt;
  return *native != built;
}

// For "0-3,8" the first part gives 0 to 3; the second has no dash, so its last is its first and it
// gives 8. Order and repeats are kept as written. One bad part, such as "3-1" or the empty one in
// "0,,2", refuses the whole list.
std::optional<std::vector<int>> parse_cpu_list(std::string_view text) {
  const auto list = parse_word(text);
  if (!list) return std::nullopt;
  std::vector<int> cpus;
  std::string_view rest = *list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view part = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t dash = part.find('-');
    const auto first = number(part.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : number(part.substr(dash + 1));
    // The upper bound keeps a range such as "0-9999999999" from filling memory, and keeps the
    // values within int.
    if (!first || !last || *last < *first || *last > 1u << 16) return std::nullopt;
    for (std::uint64_t c = *first; c <= *last; c++) cpus.push_back(static_cast<int>(c));
  }
  if (cpus.empty()) return std::nullopt;
  return cpus;
}

std::optional<std::uint64_t> parse_pressure_total(std::string_view pressure) {
  for (const std::string_view line : text_lines(pressure)) {
    const auto w = words(line);
    if (w.empty() || w[0] != "some") continue;
    // The total is found by its prefix rather than its position, so the averages before it do not
    // matter; 6 is the length of "total=".
    for (const std::string_view word : w)
      if (word.starts_with("total=")) return number(word.substr(6));
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_schedstat_wait(std::string_view schedstat) {
  const auto w = words(first_line(schedstat));
  if (w.size() != 3) return std::nullopt;
  const auto ran = number(w[0]), waited = number(w[1]), slices = number(w[2]);
  // Only all three zeros mean that nothing is counted. A task that has run but never waited gives
  // a real 0.
  if (!ran || !waited || !slices || (*ran == 0 && *waited == 0 && *slices == 0)) return std::nullopt;
  return waited;
}

namespace {

// The busy and whole ticks of the /proc/stat line named `name`.
std::optional<CpuTicks> ticks_of_line(std::string_view procstat, std::string_view name) {
  for (const std::string_view line : text_lines(procstat)) {
    const auto w = words(line);
    // cpu user nice system idle iowait irq softirq steal guest guest_nice
    if (w.empty() || w[0] != name) continue;
    // Eight columns must follow the name, as the loop below reads w[1] to w[8].
    if (w.size() < 9) return std::nullopt;
    std::uint64_t total = 0, idle = 0;
    // Stops at steal: the guest columns after it are already within user and nice, and adding them
    // would count that time twice. For "cpu 10 0 5 80 5 0 0 0" the total is 100 and idle 80 + 5 =
    // 85, so busy is 15. Steal counts as busy.
    for (std::size_t i = 1; i <= 8; i++) {
      const auto v = number(w[i]);
      if (!v) return std::nullopt;
      total += *v;
      if (i == 4 || i == 5) idle += *v;
    }
    return CpuTicks{total - idle, total};
  }
  return std::nullopt;
}

}  // namespace

std::optional<CpuTicks> parse_cpu_ticks(std::string_view procstat) { return ticks_of_line(procstat, "cpu"); }

std::vector<CpuTicksOf> parse_each_cpu_ticks(std::string_view procstat) {
  std::vector<CpuTicksOf> out;
  for (const std::string_view line : text_lines(procstat)) {
    const std::string_view name = line.substr(0, line.find(' '));
    // The summary line's name is just "cpu", three characters, and is left out here.
    if (name.size() <= 3 || !name.starts_with("cpu")) continue;
    const auto n = number(name.substr(3));
    if (!n || *n > 65535) continue;
    // Passes the single line, not the whole text, so that the file is not searched again for each
    // CPU.
    if (const auto ticks = ticks_of_line(line, name)) out.push_back({static_cast<int>(*n), *ticks});
  }
  return out;
}

std::vector<int> other_threads(std::string_view siblings_list, int cpu) {
  std::vector<int> out;
  // An unreadable list and a list of only `cpu` both give an empty result; a caller cannot tell
  // them apart.
  if (const auto list = parse_cpu_list(siblings_list))
    for (const int c : *list)
      if (c != cpu) out.push_back(c);
  return out;
}

std::optional<std::uint64_t> parse_cache_size(std::string_view text) {
  const auto word = parse_word(text);
  if (!word || word->empty()) return std::nullopt;
  std::string_view digits = *word;
  std::uint64_t unit = 1;
  switch (digits.back()) {
    case 'K': unit = 1024; break;
    case 'M': unit = 1024 * 1024; break;
    case 'G': unit = 1024 * 1024 * 1024; break;
    default: break;
  }
  // Without a known suffix the last character is a digit of a plain byte count and must stay. Any
  // other letter stays too, and number then refuses it.
  if (unit != 1) digits.remove_suffix(1);
  const auto n = number(digits);
  // Caps the size at 2^40 bytes. Dividing the cap by the unit, instead of multiplying first, keeps
  // the check itself from overflowing. "512K" gives 512 * 1024 = 524288; zero counts as unknown.
  if (!n || *n == 0 || *n > (std::uint64_t{1} << 40) / unit) return std::nullopt;
  return *n * unit;
}

std::optional<std::uint64_t> last_level_cache(const std::vector<CacheEntry>& caches) {
  std::optional<std::uint64_t> best;
  std::uint64_t best_level = 0;
  for (const CacheEntry& c : caches) {
    const auto level_word = parse_word(c.level);
    const auto level = level_word ? number(*level_word) : std::nullopt;
    const auto size = parse_cache_size(c.size);
    // An entry whose level or size cannot be read is passed over, and the others still count. An
    // unreadable type does not exclude an entry; only "Instruction" does.
    if (!level || !size || parse_word(c.type) == "Instruction") continue;
    // The highest level wins whatever its size, and the larger cache wins within a level. Of 32K
    // at level 1, 2M at level 2 and 1M at level 3, the result is 1M. The order of the entries does
    // not matter.
    if (*level > best_level || (*level == best_level && *size > *best)) {
      best_level = *level;
      best = size;
    }
  }
  return best;
}

// Groups the CPUs by exactly equal capacity. CPUs 0, 1 and 2 with 446, 1024 and 446 give {1} at
// 1024, then {0, 2} at 446.
std::optional<std::vector<CpuKind>> kinds_from_capacity(
    const std::vector<std::pair<int, std::int64_t>>& capacities) {
  std::vector<CpuKind> kinds;
  for (const auto& [cpu, capacity] : capacities) {
    auto it = std::find_if(kinds.begin(), kinds.end(),
                           [&](const CpuKind& k) { return k.capacity == capacity; });
    if (it == kinds.end()) {
      kinds.push_back({{}, capacity});
      // push_back may move the vector's storage, so the iterator is taken again.
      it = kinds.end() - 1;
    }
    it->cpus.push_back(cpu);
  }
  if (kinds.size() < 2) return std::nullopt;
  std::sort(kinds.begin(), kinds.end(),
            [](const CpuKind& a, const CpuKind& b) { return a.capacity > b.capacity; });
  for (CpuKind& k : kinds) std::sort(k.cpus.begin(), k.cpus.end());
  return kinds;
}

std::optional<std::vector<CpuKind>> kinds_from_hybrid(std::string_view core_cpus,
                                                      std::string_view atom_cpus) {
  const auto core = parse_cpu_list(core_cpus);
  const auto atom = parse_cpu_list(atom_cpus);
  // Both lists are needed: with only one kind present the machine is not hybrid, and the result is
  // nothing, as in kinds_from_capacity.
  if (!core || !atom) return std::nullopt;
  // The classes Windows gives them: performance cores 1, efficiency cores 0.
  return std::vector<CpuKind>{{*core, 1}, {*atom, 0}};
}

std::vector<int> fastest_cpus(const std::vector<CpuKind>& kinds) {
  // Looks for the greatest capacity itself, so `kinds` need not come sorted.
  const auto fastest = std::max_element(
      kinds.begin(), kinds.end(),
      [](const CpuKind& a, const CpuKind& b) { return a.capacity < b.capacity; });
  if (fastest == kinds.end()) return {};
  // Kinds of equal capacity are one kind.
  std::vector<int> cpus;
  for (const CpuKind& kind : kinds)
    if (kind.capacity == fastest->capacity) cpus.insert(cpus.end(), kind.cpus.begin(), kind.cpus.end());
  std::sort(cpus.begin(), cpus.end());
  // unique removes only neighbouring repeats, so the sort must come first. It matters where one
  // CPU is in two kinds of equal capacity.
  cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
  return cpus;
}

std::optional<std::uint64_t> parse_anon_huge_pages(std::string_view smaps_rollup) {
  return keyed_kilobytes(smaps_rollup, "AnonHugePages");
}

std::optional<double> parse_cpu_mhz(std::string_view cpuinfo, int cpu) {
  bool in_cpu = false;
  for (const std::string_view line : text_lines(cpuinfo)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    // Each "processor" line opens a CPU's block and sets this anew, so a "cpu MHz" line counts
    // only inside the wanted block. A number that cannot be read compares unequal and closes the
    // block.
    if (key == "processor") in_cpu = number(value) == static_cast<std::uint64_t>(cpu);
    if (in_cpu && key == "cpu MHz") {
      char* end = nullptr;
      const std::string text(value);
      const double mhz = std::strtod(text.c_str(), &end);
      // !(mhz > 0) refuses NaN as well as zero and negatives; the upper bound refuses infinity,
      // which strtod also accepts.
      if (end == text.c_str() || *end != '\0' || !(mhz > 0) || mhz > 1e6) return std::nullopt;
      return mhz;
    }
  }
  return std::nullopt;
}

std::optional<int> parse_stat_processor(std::string_view stat) {
  // The last parenthesis ends the command name, which may hold others: in "7 (a) b) S 1" the name
  // is "a) b", and the first word after it is the state.
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After the command name: field 3 (state) onwards, so field 39 is the
  // 37th word.
  const auto w = words(stat.substr(close + 1));
  if (w.size() < 37) return std::nullopt;
  const auto cpu = number(trimmed(w[36]));
  if (!cpu || *cpu > 65535) return std::nullopt;
  return static_cast<int>(*cpu);
}

std::optional<std::string> cpuid_brand() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 0x80000000 gives the highest extended leaf in `a`. The brand string takes leaves
  // 0x80000002 to 0x80000004, so a lower maximum means there is none.
  if (!__get_cpuid(0x80000000, &a, &b, &c, &d) || a < 0x80000004) return std::nullopt;
  char brand[48] = {};
  for (unsigned leaf = 0; leaf < 3; leaf++) {
    __get_cpuid(0x80000002 + leaf, &a, &b, &c, &d);
    // Each leaf gives 16 characters, four in each register in the order a, b, c, d; three leaves
    // fill the 48 bytes. The string may use them all without a NUL, so it is passed on with its
    // size.
    std::memcpy(brand + leaf * 16, &a, 4);
    std::memcpy(brand + leaf * 16 + 4, &b, 4);
    std::memcpy(brand + leaf * 16 + 8, &c, 4);
    std::memcpy(brand + leaf * 16 + 12, &d, 4);
  }
  return parse_cpu_brand(std::string_view(brand, sizeof brand));
#else
  return std::nullopt;
#endif
}

std::optional<StatTimes> parse_stat_times(std::string_view stat) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After the command name: the state, the parent (field 4), ... and the
  // times, fields 14 to 17.
  const auto w = words(stat.substr(close + 1));
  if (w.size() < 15) return std::nullopt;
  // Field n of the file is word n - 3, as words start at field 3: the parent, field 4, is w[1],
  // and the times, fields 14 to 17, are w[11] to w[14].
  const auto parent = number(w[1]);
  const auto user = number(w[11]), system = number(w[12]), cuser = number(w[13]), csystem = number(w[14]);
  // One unreadable field refuses the whole record, so a caller does not get times with some
  // silently zero. Empty text, as from a process already gone, ends earlier for want of a
  // parenthesis.
  if (w[0].size() != 1 || !parent || !user || !system || !cuser || !csystem) return std::nullopt;
  return StatTimes{w[0][0], static_cast<std::int64_t>(*parent), *user, *system, *cuser, *csystem};
}

std::optional<std::string> parse_unified_cgroup(std::string_view cgroup) {
  for (const std::string_view line : text_lines(cgroup))
    if (line.starts_with("0::/")) return std::string(trimmed(line.substr(3)));
  return std::nullopt;
}

std::optional<std::string> parse_cgroup2_mount(std::string_view mountinfo) {
  for (const std::string_view line : text_lines(mountinfo)) {
    // "36 25 0:32 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw": the
    // mount point is the fifth word, the type the first after " - ".
    const std::size_t dash = line.find(" - ");
    if (dash != std::string_view::npos) {
      const auto before = words(line.substr(0, dash));
      const auto after = words(line.substr(dash + 3));
      // The fourth word is the part of the hierarchy that is mounted. Only "/" will do: where a
      // subtree is mounted, a cgroup's path from the root could not simply be appended to the
      // mount point. Optional words may stand before " - ", which is why the type is counted from
      // there.
      if (before.size() >= 5 && !after.empty() && after[0] == "cgroup2" && before[3] == "/")
        return std::string(before[4]);
    }
  }
  return std::nullopt;
}

namespace {

// Whether a comma-separated list names an item.
bool lists(std::string_view list, std::string_view item) {
  // Compares whole items, so "cpu" is not found in "cpuacct,cpuset". An empty list names nothing.
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == item) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::optional<std::string> parse_cgroup1_mount(std::string_view mountinfo, std::string_view controller) {
  for (const std::string_view line : text_lines(mountinfo)) {
    // "34 32 0:31 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct":
    // the controllers are among the super options, the last word.
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const auto before = words(line.substr(0, dash));
    const auto after = words(line.substr(dash + 3));
    // The type must be exactly "cgroup", which leaves out v2 mounts. In the example above,
    // after[2] is "rw,cpuacct", and its second item matches.
    if (before.size() >= 5 && after.size() >= 3 && after[0] == "cgroup" && before[3] == "/" &&
        lists(trimmed(after[2]), controller))
      return std::string(before[4]);
  }
  return std::nullopt;
}

std::optional<std::string> parse_cgroup1_path(std::string_view cgroup, std::string_view controller) {
  for (const std::string_view line : text_lines(cgroup)) {
    const std::size_t first = line.find(':');
    // Without a first colon npos is passed on, since npos + 1 would wrap to 0 and search from the
    // start.
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    // For "4:cpu,cpuacct:/a" the colons are at 1 and 13, so the list is the 11 characters from 2
    // and the path is "/a". Later colons belong to the path. The unified line "0::/a" has an empty
    // list and does not match.
    if (lists(line.substr(first + 1, second - first - 1), controller)) return std::string(trimmed(line.substr(second + 1)));
  }
  return std::nullopt;
}

// The key must match whole, so "Pss_Anon" and "SwapPss" lines are not taken for it.
std::optional<std::uint64_t> parse_pss(std::string_view smaps_rollup) { return keyed_kilobytes(smaps_rollup, "Pss"); }

// A word such as "max", which cgroup limit files use for no limit, gives nothing.
std::optional<std::uint64_t> parse_whole(std::string_view text) {
  const auto word = parse_word(text);
  return word ? number(*word) : std::nullopt;
}

std::optional<std::uint64_t> parse_oom_kills(std::string_view events) {
  for (const std::string_view line : text_lines(events)) {
    const auto w = words(line);
    // The exact name keeps "oom_kill_disable" in a v1 file from being read as the count.
    if (w.size() == 2 && w[0] == "oom_kill") return number(w[1]);
  }
  return std::nullopt;
}

std::optional<CgroupCpu> parse_cgroup_cpu(std::string_view cpustat) {
  // Searches the whole text for each key, so the order of the lines does not matter.
  const auto value = [&](std::string_view key) -> std::optional<std::uint64_t> {
    for (const std::string_view line : text_lines(cpustat)) {
      const auto w = words(line);
      if (w.size() == 2 && w[0] == key) return number(w[1]);
    }
    return std::nullopt;
  };
  const auto user = value("user_usec"), system = value("system_usec");
  // Both times are needed; one alone would pass for a complete reading with the other at 0.
  if (!user || !system) return std::nullopt;
  return CgroupCpu{*user, *system};
}

}  // namespace platform
