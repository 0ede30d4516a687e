#include "kovel/report/copies.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

namespace {

// A probe reading: which probe, and its value.
using Print = std::pair<int, double>;

// What a report's runs are compared by: their times sorted, their median,
// and their measured probe readings sorted.
struct Runs {
  std::vector<std::int32_t> times;
  double median = 0;
  double spread = 0;  // the runs' standard deviation, read robustly from their median absolute deviation
  std::vector<Print> prints;
  // The runs' other readings, each field's as a list sorted: where the
  // times agree in few readings, these must agree too.
  std::vector<Print> others;
  bool operator==(const Runs&) const = default;
  auto operator<=>(const Runs&) const = default;
};

// Whether a reading as JSON writes it (its shortest form) has at least
// COPY_DIGITS significant digits: measured, not typed.
bool measured(double value) {
  if (!(value > 0) || !std::isfinite(value)) return false;
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  if (error != std::errc()) return false;
  int digits = 0, zeros = 0;  // zeros not yet known to be significant
  bool leading = true;
  for (const char* c = text; c != end && *c != 'e' && *c != 'E'; c++) {
    if (*c < '0' || *c > '9') continue;
    if (*c == '0' && leading) continue;
    leading = false;
    if (*c == '0') zeros++;
    else digits += zeros + 1, zeros = 0;
  }
  return digits >= COPY_DIGITS;
}

Runs runs_of(const Report& r) {
  Runs out;
  for (const RunRecord& run : r.runs) {
    out.times.push_back(run.msecs);
    int probe = 0;
    for (const auto& reading : {run.memory_before_ns, run.memory_after_ns, run.clock_before_ns, run.clock_after_ns}) {
      if (reading && measured(*reading)) out.prints.push_back({probe, *reading});
      probe++;
    }
    const auto whole = [](const std::optional<std::int64_t>& v) { return v ? double(*v) : -1.0; };
    out.others.push_back({0, whole(run.involuntary_switches)});
    out.others.push_back({1, whole(run.steal_ms)});
    out.others.push_back({2, run.others_busy.value_or(-1)});
    out.others.push_back({3, run.sibling_busy.value_or(-1)});
  }
  std::sort(out.others.begin(), out.others.end());
  std::sort(out.times.begin(), out.times.end());
  std::sort(out.prints.begin(), out.prints.end());
  const std::size_t n = out.times.size();
  if (n > 0) out.median = (double(out.times[(n - 1) / 2]) + double(out.times[n / 2])) / 2;
  std::vector<double> deviations;
  for (const std::int32_t t : out.times) deviations.push_back(std::fabs(t - out.median));
  std::sort(deviations.begin(), deviations.end());
  if (n > 1) out.spread = 1.4826 * (deviations[(n - 1) / 2] + deviations[n / 2]) / 2;
  return out;
}

// How many of the readings of one are among the other's.
std::size_t shared_prints(const std::vector<Print>& a, const std::vector<Print>& b) {
  std::size_t shared = 0;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] < b[j]) i++;
    else if (b[j] < a[i]) j++;
    else shared++, i++, j++;
  }
  return shared;
}

bool probes_agree(const Runs& a, const Runs& b) {
  const std::size_t fewer = std::min(a.prints.size(), b.prints.size());
  const std::size_t shared = shared_prints(a.prints, b.prints);
  return shared >= 2 && 2 * shared >= fewer;
}

// How many readings the times agree in: n as they are, n - 1 scaled, or
// none.
std::size_t times_agree(const Runs& a, const Runs& b) {
  const std::size_t n = a.times.size();
  if (n == 0 || b.times.size() != n) return 0;
  const auto within = [&](double k) {
    for (std::size_t i = 0; i < n; i++)
      if (std::fabs(double(b.times[i]) - k * double(a.times[i])) > COPY_SLACK_MS) return false;
    return true;
  };
  if (within(1)) return n;
  const double k = b.median / a.median;
  if (n >= 3 && std::fabs(k - 1) <= COPY_SCALE && within(k)) return n - 1;
  return 0;
}

Sameness judged(const Runs& a, const Runs& b) {
  if (probes_agree(a, b)) return Sameness::Copy;
  // Two runs or more alike in every reading.
  if (a.times.size() >= 2 && a == b) return Sameness::Copy;
  const std::size_t alike = times_agree(a, b);
  // Each reading alike is as likely between honest reports as their
  // middle runs, sorted, falling within the slack of each other: those of
  // n runs of spread s lie about s sqrt(pi / 2n) from where the machine's
  // speed puts them, the closest any of the sorted runs lie.
  const double spread = std::min(a.spread, b.spread) * std::sqrt(std::numbers::pi / (2 * double(a.times.size())));
  const double each = std::log(std::max(1.0, spread * std::sqrt(4 * std::numbers::pi) / (2 * COPY_SLACK_MS + 1)));
  if (double(alike) * each >= COPY_EVIDENCE) return Sameness::Copy;
  return alike > 0 && a.others == b.others ? Sameness::Possible : Sameness::Apart;
}

struct Sets {
  std::vector<std::size_t> parent;
  explicit Sets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::size_t find(std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void join(std::size_t a, std::size_t b) {
    a = find(a), b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

// The pairs of distinct runs worth judging: those that share probe
// readings, and those of as many runs whose medians lie within the scale
// of each other and whose times agree in some readings (the others can be
// neither copies nor possible ones, as their probes do not agree: so a
// crowd of twin machines costs a pass over its neighbours' first runs).
std::vector<std::pair<std::size_t, std::size_t>> candidates(const std::vector<Runs>& kinds) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::map<Print, std::vector<std::size_t>> holding;
  for (std::size_t k = 0; k < kinds.size(); k++)
    for (const Print& p : kinds[k].prints)
      if (auto& list = holding[p]; list.empty() || list.back() != k) list.push_back(k);
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> shared;
  for (const auto& [print, list] : holding)
    for (std::size_t i = 0; i < list.size(); i++)
      for (std::size_t j = i + 1; j < list.size(); j++) shared[{list[i], list[j]}]++;
  for (const auto& [pair, count] : shared)
    if (count >= 2) out.push_back(pair);
  std::vector<std::size_t> order(kinds.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::pair(kinds[a].times.size(), kinds[a].median) < std::pair(kinds[b].times.size(), kinds[b].median);
  });
  for (std::size_t i = 0; i < order.size(); i++)
    for (std::size_t j = i + 1; j < order.size(); j++) {
      const Runs &a = kinds[order[i]], &b = kinds[order[j]];
      if (b.times.size() != a.times.size() || b.median > a.median * (1 + COPY_SCALE) + COPY_SLACK_MS) break;
      const std::size_t first = std::min(order[i], order[j]), second = std::max(order[i], order[j]);
      if (times_agree(kinds[first], kinds[second]) > 0) out.push_back({first, second});
    }
  return out;
}

// The groups of `sets` with more than one report, in the order of their
// first report.
std::vector<CopyGroup> groups_of(Sets& sets, std::size_t n, bool decided, const std::vector<bool>& linked) {
  std::map<std::size_t, std::vector<std::size_t>> by_root;
  for (std::size_t i = 0; i < n; i++)
    if (linked[i]) by_root[sets.find(i)].push_back(i);
  std::vector<CopyGroup> out;
  for (auto& [root, members] : by_root)
    if (members.size() > 1) out.push_back({std::move(members), decided});
  std::sort(out.begin(), out.end(), [](const CopyGroup& a, const CopyGroup& b) { return a.reports[0] < b.reports[0]; });
  return out;
}

}  // namespace

Sameness sameness(const Report& a, const Report& b) { return judged(runs_of(a), runs_of(b)); }

std::vector<CopyGroup> copy_groups(const std::vector<const Report*>& reports) {
  const std::size_t n = reports.size();
  // Reports whose runs compare alike are one kind, judged once.
  std::vector<Runs> kinds;
  std::vector<std::size_t> kind_of(n);
  std::map<Runs, std::size_t> known;
  for (std::size_t i = 0; i < n; i++) {
    auto [at, added] = known.try_emplace(runs_of(*reports[i]), kinds.size());
    if (added) kinds.push_back(at->first);
    kind_of[i] = at->second;
  }
  std::vector<Sameness> with_own(kinds.size(), Sameness::Apart);  // between two reports of one kind
  for (std::size_t k = 0; k < kinds.size(); k++) with_own[k] = judged(kinds[k], kinds[k]);
  Sets copies(n), possible(n);
  std::vector<bool> copied(n, false), maybe(n, false);
  const auto link = [&](std::size_t a, std::size_t b, Sameness s) {
    if (s == Sameness::Copy) copies.join(a, b), copied[a] = copied[b] = true;
  };
  // Each report with the first of its kind, and the first of each kind
  // with those of other kinds it is judged the same as.
  std::vector<std::optional<std::size_t>> first(kinds.size());
  std::vector<std::pair<std::size_t, std::size_t>> maybes;
  for (std::size_t i = 0; i < n; i++) {
    const std::size_t k = kind_of[i];
    if (!first[k]) first[k] = i;
    else if (with_own[k] == Sameness::Copy) link(*first[k], i, Sameness::Copy);
    else maybes.push_back({*first[k], i});
  }
  for (const auto& [a, b] : candidates(kinds)) {
    const Sameness s = judged(kinds[a], kinds[b]);
    if (s == Sameness::Copy) link(*first[a], *first[b], s);
    if (s == Sameness::Possible) maybes.push_back({*first[a], *first[b]});
  }
  // Every report of a kind goes where its first went.
  for (std::size_t i = 0; i < n; i++)
    if (const std::size_t f = *first[kind_of[i]]; copied[f] && i != f) link(f, i, Sameness::Copy);
  for (const auto& [a, b] : maybes)
    if (copies.find(a) != copies.find(b)) possible.join(a, b), maybe[a] = maybe[b] = true;
  std::vector<CopyGroup> out = groups_of(copies, n, true, copied);
  for (CopyGroup& g : groups_of(possible, n, false, maybe)) out.push_back(std::move(g));
  return out;
}
