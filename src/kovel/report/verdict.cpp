#include "kovel/report/verdict.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "kovel/report/schema.h"
#include "kovel/report/figures.h"
#include "kovel/text/numbers.h"
#include "platform/procfs.h"

namespace {

// How many CPUs other programs kept busy on average, from their share of
// the CPUs other than the run's own (two CPUs where the number is unknown).
double cpus_kept_busy(double others_share, const MachineFacts& m) {
  return others_share * (std::max(1, m.logical_cpus.value_or(2)) - 1);
}

}  // namespace

namespace {

// How much of the runs' spread a probe's change can account for: a speed's
// change as a share (its slowest over its fastest) against the runs', a
// wait's range in ms against the runs' range in ms.
double share_of_spread(Measure measure, const std::vector<double>& times, const std::vector<double>& readings) {
  const auto [tl, th] = std::minmax_element(times.begin(), times.end());
  const auto [rl, rh] = std::minmax_element(readings.begin(), readings.end());
  if (!(*th > *tl)) return 0;
  switch (measure) {
    case Measure::Speed: return *rl > 0 ? (*rh / *rl - 1) / (*th / *tl - 1) : 0;
    case Measure::Wait: return (*rh - *rl) / (*th - *tl);
  }
  return 0;
}

}  // namespace

namespace {

// Each probe that can be tested in a report of `format`: enough runs with
// its reading, not all alike; its chance, 1 where it falls as the runs grow
// slower.
std::vector<Evidence> probe_tests(const std::vector<RunRecord>& runs, int format) {
  std::vector<Evidence> tested;
  for (const Probe& probe : PROBES) {
    std::vector<double> times, readings;
    for (const RunRecord& r : runs)
      if (const auto v = run_reading(r, probe.kind, format)) times.push_back(r.msecs), readings.push_back(*v);
    if (times.size() < EVIDENCE_FEWEST_RUNS) continue;
    const std::optional<double> rho = rank_correlation(times, readings);
    if (!rho) continue;
    const auto [low, high] = std::minmax_element(readings.begin(), readings.end());
    const bool wait = probe.measure == Measure::Wait;
    tested.push_back({probe.kind, *rho, *rho > 0 ? rank_correlation_p(times, readings) : 1, times.size(),
                      wait ? *high : (*low > 0 ? *high / *low - 1 : 0),
                      share_of_spread(probe.measure, times, readings)});
  }
  return tested;
}

}  // namespace

std::vector<bool> holm_passes(const std::vector<double>& p, double limit) {
  std::vector<std::size_t> order(p.size());
  for (std::size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return p[x] < p[y]; });
  std::vector<bool> passes(p.size(), false);
  for (std::size_t k = 0; k < order.size(); k++) {
    if (!(p[order[k]] < limit / double(order.size() - k))) break;
    passes[order[k]] = true;
  }
  return passes;
}

std::size_t neighbour_fewest_runs(int rules) { return rules >= 6 ? NEIGHBOUR_FEWEST_RUNS : NEIGHBOUR_FEWEST_RUNS_5; }

ChanceFindings chance_findings(const std::vector<RunRecord>& runs, int format, int rules, bool with_evidence) {
  const std::vector<std::int32_t> ms = run_times(runs);
  // The runs' own order: its trend, and each run's likeness to the one
  // before it, where the rules judge them and the runs can show them.
  std::optional<double> trend, neighbours;
  if (rules >= 3 && ms.size() >= DRIFT_FEWEST_RUNS) trend = trend_p_value(ms);
  if (rules >= 5 && ms.size() >= neighbour_fewest_runs(rules) && lag_one_rank_correlation(ms))
    neighbours = neighbour_test(ms).p;
  ChanceFindings out;
  const bool shared = rules >= 6;
  if (!shared) {
    out.trend = trend && *trend < DRIFT_P_LIMIT;
    out.neighbours = neighbours && *neighbours < NEIGHBOUR_P_LIMIT;
  }
  // The probes, whose chances cost the most to count, are weighed only where
  // asked for, or where the trend or the neighbours might pass among them:
  // neither can where neither is below the limit.
  const auto below = [](const std::optional<double>& p) { return p && *p < CHANCE_P_LIMIT; };
  if (!with_evidence && (!shared || (!below(trend) && !below(neighbours)))) return out;
  out.weighed = true;
  const std::vector<Evidence> tested = probe_tests(runs, format);
  std::vector<double> family;
  for (const Evidence& e : tested) family.push_back(e.p);
  if (shared && trend) family.push_back(*trend);
  if (shared && neighbours) family.push_back(*neighbours);
  const std::vector<bool> passes = holm_passes(family, shared ? CHANCE_P_LIMIT : EVIDENCE_P_LIMIT);
  std::size_t at = tested.size();
  if (shared && trend) out.trend = passes[at++];
  if (shared && neighbours) out.neighbours = passes[at++];
  // Of the probes beyond chance and enough to explain the spread, the
  // surest, then the one that explains more of it, then the first listed.
  for (std::size_t i = 0; i < tested.size(); i++) {
    const Evidence& e = tested[i];
    if (!passes[i] || e.share < EVIDENCE_EFFECT_SHARE) continue;
    if (!out.evidence || e.p < out.evidence->p || (e.p == out.evidence->p && e.share > out.evidence->share))
      out.evidence = e;
  }
  return out;
}

std::optional<Evidence> spread_evidence(const std::vector<RunRecord>& runs, int format) {
  return chance_findings(runs, format, format).evidence;
}

bool spread_in_doubt(const std::vector<std::string>& codes) {
  return std::any_of(codes.begin(), codes.end(), [](const std::string& c) { return c == "imprecise" || c == "drifting"; });
}

std::optional<std::string> spread_cause_word(const std::vector<RunRecord>& runs, int format) {
  if (std::none_of(std::begin(PROBES), std::end(PROBES),
                   [&](const Probe& p) { return probe_range(runs, p.kind, format).has_value(); }))
    return std::nullopt;
  const std::optional<Evidence> e = spread_evidence(runs, format);
  return e ? probe_of(e->kind, format).word : "nothing seen";
}

bool latency_disturbed(const MemoryLatency& l, const MachineFacts& m) {
  return l.others_busy && cpus_kept_busy(*l.others_busy, m) >= BUSY_CPUS_LIMIT;
}

bool table_in_cache(const MemoryLatency& l) {
  if (!(l.main_ns > l.cache_ns)) return false;
  return (l.table_ns - l.cache_ns) / (l.main_ns - l.cache_ns) < CACHED_TABLE_LIMIT;
}

namespace {

// What every check looks at: one calibration, the rules it is judged by
// (those of a format version) and the format it was written in.
struct Calibration {
  const std::vector<RunRecord>& runs;
  const Summary& summary;
  const MachineFacts& machine;
  const BuildFacts& build;
  const std::optional<MemoryLatency>& latency;
  int rules;
  int format;
  bool judges_interval() const { return rules >= 3; }
  // Whether it judges a trend by its size, and the runs' stretches (format 5).
  bool judges_dependence() const { return rules >= 5; }
  // Whether it judges a run's contention by the search's own wait for its
  // CPU, where the run has it (format 6).
  bool judges_own_wait() const { return rules >= 6; }
  // Whether its chance checks share one 5 %, and runs in stretches must lie
  // far enough apart to be clustered (format 6).
  bool shares_chance() const { return rules >= 6; }
  // Whether the calibration holds a fact: its format has the field, or it
  // gives a value of it all the same.
  bool holds(int since, bool any_value) const { return format >= since || any_value; }
  template <typename T>
  bool holds_run_fact(std::optional<T> RunRecord::*fact) const {
    return holds(since_of(fields::run::ALL, fact),
                 std::any_of(runs.begin(), runs.end(), [&](const RunRecord& r) { return (r.*fact).has_value(); }));
  }
  // What the chance checks find (the runs' trend and their neighbours, and
  // what the probes show of the spread), worked out once, where a check
  // first asks: it weighs every order of up to nine runs.
  const ChanceFindings& findings(bool with_evidence = false) const {
    if (!findings_ || (with_evidence && !findings_->weighed))
      findings_ = chance_findings(runs, format, rules, with_evidence);
    return *findings_;
  }
  const std::optional<Evidence>& evidence() const { return findings(true).evidence; }
  mutable std::optional<ChanceFindings> findings_ = std::nullopt;
};

// A check says what it saw and what to do, or nothing where it sees nothing.
using Check = std::optional<std::string> (*)(const Calibration&);

std::string percent(double fraction) { return format_number("%.1f %%", fraction * 100); }

std::string run_name(std::size_t index) { return "run " + std::to_string(index + 1); }

// The run whose figure lies furthest beyond `limit` (the first of equals),
// and that figure; nothing when no run's figure passes it. A run without
// the figure is passed over.
struct WorstRun {
  std::size_t index;
  double figure;
};
// With `reaching`, a figure equal to the limit counts too.
std::optional<WorstRun> worst_beyond(const std::vector<RunRecord>& runs, double limit,
                                     const std::function<std::optional<double>(const RunRecord&)>& figure,
                                     bool reaching = false) {
  std::optional<WorstRun> worst;
  for (std::size_t i = 0; i < runs.size(); i++) {
    const std::optional<double> f = figure(runs[i]);
    if (!f) continue;
    if (worst ? *f > worst->figure : (*f > limit || (reaching && *f == limit))) worst = WorstRun{i, *f};
  }
  return worst;
}

// How many CPUs besides the run's own other programs kept busy on average
// during a run: its share of the other CPUs' time times their number.
std::optional<double> busy_cpus(const RunRecord& r, const MachineFacts& m) {
  if (!r.others_busy) return std::nullopt;
  return cpus_kept_busy(*r.others_busy, m);
}

std::optional<WorstRun> busy_neighbours(const Calibration& c) {
  return worst_beyond(c.runs, BUSY_CPUS_LIMIT, [&](const RunRecord& r) { return busy_cpus(r, c.machine); }, true);
}

std::optional<WorstRun> busy_core(const Calibration& c) {
  return worst_beyond(c.runs, SIBLING_BUSY_LIMIT, [](const RunRecord& r) { return r.sibling_busy; }, true);
}

std::optional<WorstRun> stolen_time(const Calibration& c) {
  const int cpus = std::max(1, c.machine.logical_cpus.value_or(1));
  return worst_beyond(c.runs, STEAL_LIMIT, [&](const RunRecord& r) -> std::optional<double> {
    if (!r.steal_ms || r.wall_ms <= 0) return std::nullopt;
    return static_cast<double>(*r.steal_ms) / (r.wall_ms * double(cpus));
  });
}

// Whether a run's contention is read from the search's own wait for its
// CPU: by the rules of format 6, where the run has it.
bool by_own_wait(const Calibration& c, const RunRecord& r) { return c.judges_own_wait() && r.cpu_wait_ms; }

// The run that waited longest for its CPU, as the time the search needed
// over its CPU time: its CPU time and its own wait for its CPU (by the rules
// of format 6, where the system counts it), else its wall time.
std::optional<WorstRun> contended(const Calibration& c) {
  return worst_beyond(c.runs, WALL_LIMIT, [&](const RunRecord& r) {
    const double needed = by_own_wait(c, r) ? double(r.msecs + *r.cpu_wait_ms) : double(r.wall_ms);
    return std::optional<double>(needed / r.msecs);
  });
}

std::string ms_range(const Interval& i) { return grouped(i.low) + " to " + grouped(i.high) + " ms"; }

// The evidence in words: "the machine's memory was up to 18.0 % slower
// around the slowest runs, in step with them (rank correlation 0.70 over
// 12 runs)".
std::string evidence_text(const Evidence& e, int format) {
  const Probe& probe = probe_of(e.kind, format);
  const std::string figure =
      probe.measure == Measure::Wait ? grouped(std::llround(e.figure)) : percent(e.figure);
  return std::string("the run times rose and fell with ") + probe.followed + " (" + fill_in(probe.seen, figure) +
         "; rank correlation " + format_number("%.2f", e.rho) + " over " + std::to_string(e.runs) + " runs)";
}

// Why the median is imprecise, as far as the runs show, and what to do:
// other programs busy, the hypervisor's steal, what the probes followed,
// or, where none of these was seen, the machine itself.
struct Reason {
  Cause cause;
  std::string text;
};
Reason imprecise_reason(const Calibration& c) {
  if (busy_neighbours(c) || busy_core(c) || contended(c))
    return {Cause::OtherPrograms, "other programs were busy during the runs; close them and calibrate again"};
  if (stolen_time(c))
    return {Cause::Host, "the hypervisor took CPU time for other virtual machines on the host; calibrate when "
                         "the host is quiet or on a machine of your own"};
  if (const std::optional<Evidence>& e = c.evidence())
    return {probe_of(e->kind, c.format).cause, evidence_text(*e, c.format) + ", " + probe_of(e->kind, c.format).meaning};
  // Reports with probes say that they saw nothing; older ones, what they
  // could see, and those that hold nothing of other programs, that.
  const bool probed = std::any_of(c.runs.begin(), c.runs.end(), [&](const RunRecord& r) {
    return std::any_of(std::begin(PROBES), std::end(PROBES),
                       [&](const Probe& p) { return run_reading(r, p.kind, c.format).has_value(); });
  });
  const bool others_seen = c.holds_run_fact(&RunRecord::others_busy);
  const char* more = "more runs (--max-runs) narrow the interval, and the organisers can weigh the limits by it";
  if (probed)
    return {Cause::MachineNoise, std::string("nothing kovel sees explains it (its probes did not follow the runs "
                                             "enough to explain them, and no other program was seen), so this "
                                             "machine's speed varies by itself, as on many virtual machines and "
                                             "laptops; ") + more};
  if (others_seen)
    return {Cause::MachineNoise, std::string("nothing else was seen running, so this machine's speed varies by "
                                             "itself, as on many virtual machines and laptops; ") + more};
  return {Cause::MachineNoise, std::string("its format holds nothing of other programs or of the machine's speed "
                                           "around the runs, so what made them vary cannot be told; ") + more};
}

Cause imprecise_cause(const Calibration& c) { return imprecise_reason(c).cause; }

// What the runs of a version 3 report leave open: the median may lie
// anywhere in its interval. The message names the cause it can see, and
// asks to close programs only where other programs ran.
std::optional<std::string> imprecise(const Calibration& c) {
  if (!c.judges_interval() || !(c.summary.precision > PRECISION_LIMIT)) return std::nullopt;
  const Interval& i = c.summary.interval;
  const std::string widened =
      i.widened > 1 ? ", drawn " + format_number("%.2f", i.widened) + " times as wide for runs that resembled their "
                                                                       "neighbours"
                    : "";
  return "the limits may be off by up to " + percent(c.summary.precision) +
         " either way (the median's interval is " + ms_range(i) + widened + "): " + imprecise_reason(c).text;
}

// Whether the runs, in the order they ran, trend up or down beyond
// chance, and (from format 5) by enough to matter.
bool drifts(const Calibration& c, const std::vector<std::int32_t>& ms) {
  if (!c.judges_interval() || ms.size() < DRIFT_FEWEST_RUNS || !c.findings().trend) return false;
  return !c.judges_dependence() ||
         std::fabs(sen_slope(ms)) * double(ms.size() - 1) >= DRIFT_SIZE_LIMIT * c.summary.median;
}


// The runs, in the order they ran, trend up or down: the machine's speed
// changed while it was measured.
std::optional<std::string> drifting(const Calibration& c) {
  const std::vector<std::int32_t> ms = run_times(c.runs);
  if (!drifts(c, ms)) return std::nullopt;
  const double p = trend_p_value(ms);
  // The direction is the trend's, not the last run's against the first.
  const bool slower = trend_statistic(ms) > 0;
  const std::optional<Evidence>& evidence = c.evidence();
  const std::size_t half = ms.size() / 2;
  const std::int32_t early = median_of({ms.begin(), ms.begin() + half});
  const std::int32_t late = median_of({ms.end() - half, ms.end()});
  return std::string("the runs grew steadily ") + (slower ? "slower" : "faster") +
         " in the order they ran (the first half's median " + grouped(early) + " ms, the last half's " +
         grouped(late) + " ms; trend test p " + (p < 0.001 ? std::string("< 0.001") : "= " + format_number("%.3f", p)) +
         "): the machine's speed changed during the calibration (heat, "
         "power settings, a neighbour on the host); calibrate again when it "
         "has settled" +
         (evidence ? "; " + evidence_text(*evidence, c.format) : std::string());
}

// Each run resembled the one before it beyond chance (from format 5),
// where the runs do not simply drift: the machine's state lasted longer than
// a run, so the runs do not vary independently, which the median's
// interval assumes.
std::optional<std::string> clustered_runs(const Calibration& c) {
  if (!c.judges_dependence() || c.runs.size() < neighbour_fewest_runs(c.rules) || !c.findings().neighbours)
    return std::nullopt;
  const std::vector<std::int32_t> ms = run_times(c.runs);
  if (drifts(c, ms)) return std::nullopt;
  // From format 6 only where the stretches matter: runs all within 1 % of
  // the median of each other move it by less than calibrate's own target.
  const auto [fastest, slowest] = std::minmax_element(ms.begin(), ms.end());
  if (c.shares_chance() && double(*slowest - *fastest) < CLUSTER_SIZE_LIMIT * c.summary.median) return std::nullopt;
  const NeighbourTest t = neighbour_test(ms);
  return "in the order they ran, each run resembled the one before it (lag-one rank correlation " +
         format_number("%.2f", t.correlation) + " over " + std::to_string(ms.size()) +
         " runs, p = " + format_number("%.3f", t.p) +
         "): the machine's speed held for several runs at a time, so the runs do not vary independently of each "
         "other, and the median's interval holds it less surely than it says; calibrate again at another time";
}

std::optional<std::string> unstable_runs(const Calibration& c) {
  if (c.judges_interval() || !(c.summary.spread > SPREAD_LIMIT)) return std::nullopt;
  return "the runs differ by " + percent(c.summary.spread - 1) + " (max/min " +
         format_number("%.3f", c.summary.spread) +
         "): the machine was busy or changed speed; close other programs and "
         "calibrate again";
}

// The run that waited the most for its CPU: by its own wait (format 6),
// or by its wall time beyond its CPU time.
std::optional<std::string> cpu_contention(const Calibration& c) {
  const auto worst = contended(c);
  if (!worst) return std::nullopt;
  const RunRecord& r = c.runs[worst->index];
  if (by_own_wait(c, r))
    return run_name(worst->index) + " waited " + grouped(*r.cpu_wait_ms) + " ms for its CPU, " +
           percent(worst->figure - 1) + " of its " + grouped(r.msecs) +
           " ms of CPU time: other programs held its CPU; close them and calibrate again";
  return run_name(worst->index) + " took " + grouped(r.wall_ms) + " ms of wall time for " +
         grouped(r.msecs) + " ms of CPU time (" + percent(worst->figure - 1) +
         " more): other programs wanted the CPU; close them and calibrate again";
}

std::optional<std::string> hypervisor_steal(const Calibration& c) {
  const auto worst = stolen_time(c);
  if (!worst) return std::nullopt;
  return "the hypervisor took " + percent(worst->figure) + " of the CPU time during " +
         run_name(worst->index) +
         ": other virtual machines on the host were busy; calibrate when the host "
         "is quiet or on a machine of your own";
}

std::optional<std::string> busy_machine(const Calibration& c) {
  const MachineFacts& m = c.machine;
  if (!m.load_average || !m.logical_cpus || !((*m.load_average)[0] >= *m.logical_cpus)) return std::nullopt;
  return "the load average was " + format_number("%.2f", (*m.load_average)[0]) + " on " +
         std::to_string(*m.logical_cpus) +
         " logical CPUs before the first run: the machine was busy; wait until it "
         "is idle and calibrate again";
}

std::optional<std::string> huge_pages_always(const Calibration& c) {
  if (c.machine.transparent_hugepages != "always") return std::nullopt;
  // What the runs show of it, where they say how much of the table huge
  // pages held.
  std::optional<std::int64_t> most;
  for (const RunRecord& r : c.runs)
    if (r.huge_page_bytes) most = std::max(most.value_or(0), *r.huge_page_bytes);
  std::string shown;
  if (most && *most == 0) shown = "; no run held its table in huge pages, so these runs gained nothing by it, but another may";
  else if (most)
    shown = "; the runs held up to " + (*most < (1 << 20) ? std::string("less than 1") : grouped(*most >> 20)) +
            " MiB of the table in huge pages";
  return "transparent huge pages are forced on for all memory (mode \"always\"), which "
         "can make the table's memory faster and the limits shorter" + shown +
         "; set the mode to \"madvise\" or \"never\" and calibrate again";
}

// Whether the governor holds the clock down under this frequency driver.
// intel_pstate and amd-pstate-epp (amd-pstate in active mode) choose the
// clock themselves: their powersave governor runs at full speed under load,
// and only an energy preference for power holds it down. Where the driver
// is unknown, the governor is taken at its word.
std::optional<std::string> power_saving_governor(const Calibration& c) {
  const MachineFacts& m = c.machine;
  const bool active_driver = m.frequency_driver == "intel_pstate" || m.frequency_driver == "amd-pstate-epp";
  if (active_driver) {
    if (m.energy_preference == "power" || m.energy_preference == "balance_power")
      return "the energy preference of the " + *m.frequency_driver + " driver is \"" + *m.energy_preference +
             "\", which holds the clock down; set it to \"performance\" or "
             "\"balance_performance\" (for example in "
             "/sys/devices/system/cpu/cpu*/cpufreq/energy_performance_preference) and "
             "calibrate again";
    return std::nullopt;
  }
  if (m.cpu_governor == "powersave" || m.cpu_governor == "conservative")
    return "the CPU frequency governor is \"" + *m.cpu_governor +
           "\", which holds the clock down; set it to \"performance\" (for example "
           "cpupower frequency-set -g performance) and calibrate again";
  if (!m.cpu_governor && m.energy_preference == "Power saver")
    return "the power plan is \"Power saver\", which holds the clock down; choose the "
           "\"Balanced\" or \"High performance\" plan and calibrate again";
  return std::nullopt;
}

// Other programs busy on other CPUs share the memory bus and the cache
// with the run without taking its CPU.
// Version 3 counts the CPUs kept busy, so that one busy program is seen on
// 64 CPUs as on 2; older versions judged the share of the other CPUs.
std::optional<std::string> background_load(const Calibration& c) {
  if (c.judges_interval()) {
    const auto worst = busy_neighbours(c);
    if (!worst) return std::nullopt;
    return "other programs kept " + format_number("%.1f", worst->figure) +
           " CPUs busy on average besides the search during " + run_name(worst->index) + " (" +
           percent(*c.runs[worst->index].others_busy) +
           " of the other CPUs' time): they share the memory and the cache with the "
           "search and slow it; close them and calibrate again";
  }
  const auto worst = worst_beyond(c.runs, BUSY_LIMIT, [](const RunRecord& r) { return r.others_busy; });
  if (!worst) return std::nullopt;
  return "other programs kept " + percent(worst->figure) + " of the other CPUs' time busy during " +
         run_name(worst->index) +
         ": they share the memory and the cache with the search and slow it; close "
         "them and calibrate again";
}

// A program on the other hardware thread of the run's own core shares its
// execution units and first caches.
std::optional<std::string> shared_core(const Calibration& c) {
  const auto worst = busy_core(c);
  if (!c.judges_interval() || !worst) return std::nullopt;
  return "a program ran on the same physical core as the search, keeping its other "
         "hardware thread " +
         percent(worst->figure) + " busy during " + run_name(worst->index) +
         ": it shares the core's execution units and caches and slows the search; "
         "close it and calibrate again";
}

// Not judged where other programs kept half a CPU busy while the latency
// was measured: a busy neighbour slows the large block more than the
// table's, and the table would look cached.
std::optional<std::string> cached_table(const Calibration& c) {
  if (!c.latency || !table_in_cache(*c.latency) || latency_disturbed(*c.latency, c.machine)) return std::nullopt;
  const MemoryLatency& l = *c.latency;
  return "this machine's caches hold most of the search's table (an access within a "
         "block of the table's size took " +
         format_number("%.1f", l.table_ns) + " ns, " + format_number("%.1f", l.cache_ns) +
         " ns in the cache, " + format_number("%.1f", l.main_ns) +
         " ns in main memory): it measures faster than it is for most solvers, and "
         "its limits are shorter; tell the organisers";
}

// The first run seen on a CPU outside the machine's fastest kind. An empty
// list of kinds is no kinds.
std::optional<std::string> efficiency_cores(const Calibration& c) {
  if (!c.machine.cpu_kinds || c.machine.cpu_kinds->empty()) return std::nullopt;
  const std::vector<int> fastest = platform::fastest_cpus(*c.machine.cpu_kinds);
  for (std::size_t i = 0; i < c.runs.size(); i++) {
    const std::vector<int>& cpus = c.runs[i].cpus;
    const auto slow = std::find_if(cpus.begin(), cpus.end(), [&](int cpu) {
      return std::find(fastest.begin(), fastest.end(), cpu) == fastest.end();
    });
    if (slow == cpus.end()) continue;
    return run_name(i) + " was seen on CPU " + std::to_string(*slow) +
           ", which is slower than the fastest kind of this machine's CPUs: the "
           "figure is too slow; close other programs and calibrate again";
  }
  return std::nullopt;
}

// The first run during which the CPU throttled itself.
std::optional<std::string> thermal_throttling(const Calibration& c) {
  for (std::size_t i = 0; i < c.runs.size(); i++) {
    const std::optional<std::int64_t>& events = c.runs[i].throttle_events;
    if (!events || *events <= 0) continue;
    return "the CPU throttled itself " + std::to_string(*events) + " times for heat during " + run_name(i) +
           ": the figure is too slow; let the machine cool, give it air and "
           "calibrate again";
  }
  return std::nullopt;
}

std::optional<std::string> emulated(const Calibration& c) {
  if (c.machine.emulated != true) return std::nullopt;
  return "this kovel ran emulated on a CPU of another kind (for example an x86-64 "
         "program on an ARM64 machine), so the figure is slower than the machine "
         "itself; run the program built for this machine's CPU for a fair one";
}

std::optional<std::string> unoptimised_build(const Calibration& c) {
  if (c.build.optimised && !c.build.sanitizers) return std::nullopt;
  return std::string("this kovel is ") +
         (c.build.sanitizers ? "built with sanitizers" : "not an optimised build") +
         ", so its times calibrate nothing; use a Release build";
}

std::optional<std::string> too_few_runs(const Calibration& c) {
  const std::size_t n = c.runs.size();
  if (c.judges_interval()) {
    if (c.summary.interval.coverage >= INTERVAL_COVERAGE) return std::nullopt;
    std::size_t needed = n + 1;
    while (interval_rank(needed).coverage < INTERVAL_COVERAGE) needed++;
    return "only " + std::to_string(n) + (n == 1 ? " run" : " runs") +
           ": an interval of the median that holds it with 95 % confidence needs " + std::to_string(needed) +
           " runs or more (these " +
           (n == 1 ? std::string("give none") : "hold it with " + percent(c.summary.interval.coverage)) +
           "); calibrate with --runs auto or --runs " + std::to_string(needed);
  }
  if (n >= FEWEST_RUNS) return std::nullopt;
  return "only " + std::to_string(n) + (n == 1 ? " run" : " runs") +
         ", so the spread cannot be judged; calibrate with --runs " + std::to_string(FEWEST_RUNS) +
         " or more";
}

// A check whose facts every report holds.
bool always_known(const Calibration&) { return true; }

// Whether the CPUs a report names are this machine's as numbered: checked
// against its online CPUs where it lists them; without the list, a CPU
// numbered the count of its logical CPUs or more may be honest (a machine
// with a CPU offline numbers the others with a gap) or not, and a check
// that reads the CPUs' numbers cannot tell which.
bool cpus_numbered_within(const Calibration& c) {
  const MachineFacts& m = c.machine;
  if (m.online_cpus || !m.logical_cpus) return true;
  const auto within = [&](const std::vector<int>& cpus) {
    return std::all_of(cpus.begin(), cpus.end(), [&](int cpu) { return cpu < *m.logical_cpus; });
  };
  if (m.cpu_kinds)
    for (const platform::CpuKind& k : *m.cpu_kinds)
      if (!within(k.cpus)) return false;
  return std::all_of(c.runs.begin(), c.runs.end(),
                     [&](const RunRecord& r) { return within(r.cpus) && within(r.affinity); });
}

// Every check, in the order its warning is reported: its code, what it
// means in one line (the man pages' list of warnings), the check, and
// whether the calibration holds the facts it needs (a check that needs a
// field newer than the report's format is not known, where the report
// gives no value of it).
struct CheckEntry {
  VerdictCheck described;  // its code, what it means, and its cause
  Check check;
  bool (*known)(const Calibration&) = always_known;
  Cause (*cause)(const Calibration&) = nullptr;  // where it is not the same every time
};
const CheckEntry CHECKS[] = {
    {{"unstable-runs", "reports of versions 1 and 2: the runs differ by more than 5 %.", Cause::Spread,
      "Its runs differ by more than 5 %: its median may be off by as much."}, unstable_runs},
    {{"imprecise", "the median may be off by more than 2 % either way; the message names the cause it sees.", Cause::MachineNoise,
      "Its limits may be off by more than 2 % either way: weigh them by the interval of its speed."},
     imprecise, always_known, imprecise_cause},
    {{"drifting", "the runs grew steadily slower or faster in the order they ran: the machine changed speed.", Cause::Drift,
      "Its speed changed while it was measured: its median is a mix of two speeds."},
     drifting},
    {{"clustered-runs",
      "each run resembled the one before it beyond chance: the machine's speed held for several runs at a time.",
      Cause::LastingState,
      "Its runs did not vary independently of each other: its median's interval holds the median less surely than "
      "it says."},
     clustered_runs},
    {{"cpu-contention",
      "a run waited for its CPU more than 5 % of its CPU time (from format 6 its own wait, before its wall time "
      "beyond its CPU time): other programs wanted the CPU.", Cause::OtherPrograms,
      "Other programs took its CPU: its figure is too slow and its limits too long."},
     cpu_contention},
    {{"hypervisor-steal",
      "the hypervisor took more than 1 % of the CPU time during a run: calibrate when the host is quiet.", Cause::Host,
      "Other virtual machines took its CPU time: its figure is too slow and its limits too long."},
     hypervisor_steal},
    {{"busy-machine", "the load average before the first run was at or above the number of logical CPUs.", Cause::OtherPrograms,
      "The machine was busy before the runs: its figure may be too slow and its limits too long."},
     busy_machine},
    {{"huge-pages-always",
      "transparent huge pages are forced on for all memory, which makes the limits shorter.", Cause::HugePages,
      "Huge pages were forced on for all memory: they can make the search faster than most programs run, and its "
      "limits too short. Its message says how much of the table its runs held in them."},
     huge_pages_always},
    {{"power-saving-governor",
      "the CPU clock is held down to save power (governor, energy preference or power plan).", Cause::PowerSaving,
      "Its clock was held down to save power: its figure is too slow and its limits too long."},
     power_saving_governor},
    {{"background-load", "other programs kept at least half a CPU busy besides the search during a run.", Cause::OtherPrograms,
      "Other programs shared its memory and cache: its figure is too slow and its limits too long."},
     background_load,
     [](const Calibration& c) { return c.holds_run_fact(&RunRecord::others_busy); }},
    {{"shared-core", "a program kept the other hardware thread of the run's own core busy.", Cause::OtherPrograms,
      "Another program shared the search's core: its figure is too slow and its limits too long."}, shared_core,
     [](const Calibration& c) { return c.holds_run_fact(&RunRecord::sibling_busy); }},
    {{"table-in-cache", "the machine's caches hold most of the search's table: tell the organisers.", Cause::CachedTable,
      "Its caches hold most of the search's table: it measures faster than it runs most solvers, and its limits are short."},
     cached_table,
     [](const Calibration& c) { return c.holds(field_named(fields::machine::SECTION, "memory_latency")->since, c.latency.has_value()); }},
    {{"efficiency-cores", "a run was seen on a CPU slower than the machine's fastest kind.", Cause::OtherPrograms,
      "A run was on one of its slower cores: its figure is too slow and its limits too long."}, efficiency_cores,
     [](const Calibration& c) {
       return c.holds(since_of(fields::machine::ALL, &MachineFacts::cpu_kinds), c.machine.cpu_kinds.has_value()) &&
              cpus_numbered_within(c);
     }},
    {{"thermal-throttling", "the CPU throttled itself for heat during a run.", Cause::Heat,
      "Its CPU slowed itself for heat: its figure is too slow and its limits too long."}, thermal_throttling,
     [](const Calibration& c) {
       return c.holds_run_fact(&RunRecord::throttle_events);
     }},
    {{"emulated", "this kovel ran emulated on a CPU of another kind: run the program built for this machine.", Cause::Emulation,
      "kovel ran emulated: the figure is the emulator's, far too slow, and its limits far too long."},
     emulated,
     [](const Calibration& c) { return c.holds(since_of(fields::machine::ALL, &MachineFacts::emulated), c.machine.emulated.has_value()); }},
    {{"unoptimised-build", "this kovel is not an optimised build, or has sanitizers.", Cause::Build,
      "Its kovel was not an optimised build: its times calibrate nothing."}, unoptimised_build},
    {{"too-few-runs", "fewer than 6 runs, too few for a 95 % interval of the median.", Cause::TooFewRuns,
      "Too few runs for a 95 % interval: how precise its figure is, is not known well."}, too_few_runs},
};

}  // namespace

Judgement judge(const std::vector<RunRecord>& runs, const Summary& summary, const MachineFacts& machine,
                const BuildFacts& build, const std::optional<MemoryLatency>& latency, int rules, int format) {
  const Calibration calibration{runs, summary, machine, build, latency, rules, format};
  Judgement out;
  for (const CheckEntry& entry : CHECKS) {
    if (!entry.known(calibration)) {
      out.not_known.push_back(entry.described.code);
      continue;
    }
    if (std::optional<std::string> message = entry.check(calibration))
      out.warnings.push_back({entry.described.code, std::move(*message),
                              entry.cause ? entry.cause(calibration) : entry.described.cause});
  }
  return out;
}

std::vector<Warning> verdict(const std::vector<RunRecord>& runs, const Summary& summary,
                             const MachineFacts& machine, const BuildFacts& build,
                             const std::optional<MemoryLatency>& latency, int version) {
  return judge(runs, summary, machine, build, latency, version, version).warnings;
}

std::vector<VerdictCheck> verdict_checks() {
  std::vector<VerdictCheck> out;
  for (const CheckEntry& entry : CHECKS) out.push_back(entry.described);
  return out;
}
