// The verdict on a calibration: a list of checks, one per warning code,
// each of which looks at the runs, the machine, the build and the memory
// latency and says what it saw and what to do. Adding a warning is adding
// one check and its line in the list, with its code and what it means.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kovel/report/model.h"
#include "kovel/report/probes.h"

// Thresholds of the warnings.
inline constexpr double SPREAD_LIMIT = 1.05;    // max/min of the runs (versions 1 and 2)
// A run's wall time over its CPU time; from format 6, where the system counts
// it, its CPU time and the search's own wait for its CPU over its CPU time.
inline constexpr double WALL_LIMIT = 1.05;
inline constexpr double STEAL_LIMIT = 0.01;     // share of the CPUs' time stolen
inline constexpr std::size_t FEWEST_RUNS = 3;   // runs needed to judge the spread (versions 1 and 2)
// How far the median may be off, as a share of it, before the limits are
// called imprecise: twice the precision calibrate aims for by default.
inline constexpr double PRECISION_LIMIT = 0.02;
// The p-value of the trend test below which the runs drift (from format 6
// sharing it with the other chance checks, chance_findings), and the runs
// it needs: with fewer than 5 no order of them reaches it. From format 5 a
// trend drifts only where it matters: Sen's slope over the runs' span moves
// them by at least half the verdict's precision limit of the median, 1 %
// (a trend of less moves the median less than calibrate's own target).
inline constexpr double DRIFT_P_LIMIT = 0.05;
inline constexpr std::size_t DRIFT_FEWEST_RUNS = 5;
inline constexpr double DRIFT_SIZE_LIMIT = 0.01;
// Runs that resemble their neighbours (from format 5): the chance of their
// lag-one rank correlation (neighbour_test) below this (in format 5), over at
// least this many runs: from format 6 six, the fewest the median's interval
// is widened for, where a chance of 1 in 360 can be reached; in format 5
// eight.
inline constexpr double NEIGHBOUR_P_LIMIT = 0.05;
inline constexpr std::size_t NEIGHBOUR_FEWEST_RUNS = 6;
inline constexpr std::size_t NEIGHBOUR_FEWEST_RUNS_5 = 8;
// From format 6, runs that resemble their neighbours are clustered only
// where they lie this far apart, a share of the median, or more: a lasting
// state that moves the runs by less moves the median by less than
// calibrate's own target.
inline constexpr double CLUSTER_SIZE_LIMIT = 0.01;
// The fewest runs clustered-runs is judged from by the rules of `rules`.
std::size_t neighbour_fewest_runs(int rules);
// The other hardware threads of the run's core this busy share its
// execution units and first caches with the search (version 3).
inline constexpr double SIBLING_BUSY_LIMIT = 0.25;
// Other programs keeping this many CPUs busy on average, besides the
// run's own, share the memory bus and the cache with it (version 3).
inline constexpr double BUSY_CPUS_LIMIT = 0.5;
// The share of the other CPUs' time that others kept busy during a run
// (versions 1 and 2). Idle, a machine shows a few hundredths; one program
// busy beside the run keeps a whole CPU of the others busy (1.0 on two
// cores, 0.14 on eight).
inline constexpr double BUSY_LIMIT = 0.25;
// Where the table's latency lies between the cache's and main memory's, as
// a share of the way: below this, most of the table's accesses are served
// by a cache.
inline constexpr double CACHED_TABLE_LIMIT = 0.35;

// What the runs' probes show of why their times differ (version 4): the
// probe whose readings follow the runs' times beyond chance and by enough
// to explain their spread.
// - Beyond chance: each probe's rank correlation with the runs' times,
//   one-sided (a slower probe with a slower run), over EVIDENCE_FEWEST_RUNS
//   runs or more, its chance exact up to RANK_EXACT_MAX runs; the probes
//   tested together by Holm's step-down at EVIDENCE_P_LIMIT (from format 6
//   with the runs' trend and neighbours, chance_findings), so that in runs
//   that follow nothing a cause is named by chance in at most 5 in 100
//   reports, however many probes there are.
// - Enough to explain the spread: a memory or a clock that was at most x %
//   slower makes the search at most x % slower, so its change over the runs
//   must reach EVIDENCE_EFFECT_SHARE of theirs (a memory 0.04 % slower
//   explains nothing of runs 5 % apart); a wait of other tasks, in ms, must
//   reach that share of the runs' range in ms.
// Of several, the surest (the least chance), then the one that explains
// more of the spread, then the first in PROBES. A run's reading is the one
// its report's format may be judged by (run_reading).
inline constexpr double EVIDENCE_P_LIMIT = 0.05;
inline constexpr std::size_t EVIDENCE_FEWEST_RUNS = 5;
inline constexpr double EVIDENCE_EFFECT_SHARE = 0.5;
struct Evidence {
  ProbeKind kind;
  double rho;        // the rank correlation with the runs' times
  double p;          // its chance under no relation, before Holm's step-down
  std::size_t runs;  // the runs it is over
  // For a speed: how much slower its slowest reading was than its
  // fastest, a share; for a wait: the longest, in ms.
  double figure;
  double share;  // its change over the runs as a share of theirs
};
std::optional<Evidence> spread_evidence(const std::vector<RunRecord>& runs, int format);

// The verdict's chance checks: the trend of the runs in the order they ran
// (drifting's), each run's likeness to the one before it (clustered-runs'),
// and each probe's following the runs (the spread's cause). By the rules of
// format 6 they share one 5 %: all are tested together by Holm's step-down
// at CHANCE_P_LIMIT, so that a calibration of runs that vary independently,
// with probes that follow nothing, finds any of them by chance, and is told
// to calibrate again for it, in at most 5 in 100 reports. By older rules the
// trend alone at DRIFT_P_LIMIT, the neighbours alone at NEIGHBOUR_P_LIMIT,
// the probes together at EVIDENCE_P_LIMIT. A report's probes are read as its
// `format` says; the checks are those of `rules`.
inline constexpr double CHANCE_P_LIMIT = 0.05;
// Without `with_evidence`, where neither the trend's chance nor the
// neighbours' is below the limit (so that neither can pass), the probes are
// not weighed, and `weighed` says so.
struct ChanceFindings {
  bool trend = false;       // the runs trend beyond chance (drifting needs a trend of 1 % too)
  bool neighbours = false;  // each run resembles the one before it beyond chance
  std::optional<Evidence> evidence = std::nullopt;
  bool weighed = false;     // whether the probes were weighed, and `evidence` holds
};
ChanceFindings chance_findings(const std::vector<RunRecord>& runs, int format, int rules, bool with_evidence = true);

// Which of the chances pass Holm's step-down at `limit`: the k-th smallest
// (from 0) of m passes where it and every smaller one lie below limit /
// (m - k).
std::vector<bool> holm_passes(const std::vector<double>& p, double limit);

// Whether a report's warnings say its runs' spread is in doubt: only beside
// `imprecise` or `drifting` is a cause of the spread sought and shown.
bool spread_in_doubt(const std::vector<std::string>& codes);

// What the evidence names as the spread's cause, in a word or two for a
// table: each probe's word; "nothing seen" where the runs have probes that
// explain nothing; nothing without probes.
std::optional<std::string> spread_cause_word(const std::vector<RunRecord>& runs, int format);

// Whether a machine's latencies say that its caches hold most of the table.
bool table_in_cache(const MemoryLatency& latency);

// Whether other programs kept at least BUSY_CPUS_LIMIT CPUs busy while the
// latency was measured, so that the cache cannot be judged from it.
bool latency_disturbed(const MemoryLatency& latency, const MachineFacts& machine);

// A check of the verdict: the code of its warning, what it means in one
// line, its cause (for imprecise, the one the runs most often show), and
// what it means for an organiser who weighs the report.
struct VerdictCheck {
  const char* code;
  const char* summary;
  Cause cause;
  const char* for_organisers;
};

// Every check, in the order its warning is reported.
std::vector<VerdictCheck> verdict_checks();

// A calibration judged by the rules of one format version: the warnings,
// in the list's fixed order, and the checks whose facts the calibration's
// own format lacks (for one written in an older format), which are not
// known rather than passed.
struct Judgement {
  std::vector<Warning> warnings;
  std::vector<std::string> not_known;
};
Judgement judge(const std::vector<RunRecord>& runs, const Summary& summary, const MachineFacts& machine,
                const BuildFacts& build, const std::optional<MemoryLatency>& latency, int rules, int format);

// The warnings for a calibration, in the list's fixed order; none means
// stable. A report is judged by the rules of its format version: those
// of versions 1 and 2 judge the spread of the runs, version 3 the
// median's interval and the trend of the runs.
std::vector<Warning> verdict(const std::vector<RunRecord>& runs, const Summary& summary,
                             const MachineFacts& machine, const BuildFacts& build,
                             const std::optional<MemoryLatency>& latency = std::nullopt,
                             int version = REPORT_VERSION);
