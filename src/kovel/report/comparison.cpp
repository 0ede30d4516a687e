#include "kovel/report/comparison.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>
#include <utility>

#include "kovel/report/audit.h"
#include "kovel/report/copies.h"
#include "kovel/report/figures.h"
#include "kovel/text/numbers.h"
#include "kovel/text/fold.h"

namespace {

bool holds(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Groups of names that fold alike, with their spellings as written. Each
// name is folded once, and its group found through a map.
std::vector<std::vector<std::string>> look_alikes(const std::vector<std::optional<std::string>>& names) {
  std::vector<std::vector<std::string>> groups;  // in the order they first appear
  std::map<std::string, std::size_t> group_of;   // folded name -> its group
  for (const auto& name : names) {
    if (!name) continue;
    const auto [it, added] = group_of.try_emplace(fold_text(*name), groups.size());
    if (added) {
      groups.push_back({*name});
    } else if (!holds(groups[it->second], *name)) {
      groups[it->second].push_back(*name);
    }
  }
  std::vector<std::vector<std::string>> out;
  for (auto& spellings : groups)
    if (spellings.size() > 1) out.push_back(std::move(spellings));
  return out;
}

// Marks the rows whose median lies far from that of their CPU model's
// group, and those whose model has too few reports for a group; each row
// of a group keeps the group's median, beyond which the outlier guard
// grants nothing. A superseded calibration is left out: the report of its
// label that is decided stands for its machine. Each model is folded once.
void mark_outliers(std::vector<CompareRow>& rows) {
  std::vector<std::optional<std::string>> model_of(rows.size());
  std::map<std::string, std::vector<std::int32_t>> medians;
  for (std::size_t i = 0; i < rows.size(); i++) {
    if (!rows[i].report.machine.cpu_model || has_mark(rows[i], Mark::Superseded)) continue;
    model_of[i] = fold_text(*rows[i].report.machine.cpu_model);
    medians[*model_of[i]].push_back(rows[i].report.summary.median);
  }
  std::map<std::string, std::optional<double>> group_median;
  for (const auto& [model, ms] : medians)
    group_median[model] = ms.size() < OUTLIER_GROUP ? std::nullopt : std::optional<double>(median_of(ms));
  for (std::size_t i = 0; i < rows.size(); i++) {
    if (!model_of[i]) continue;
    const std::optional<double> group = group_median[*model_of[i]];
    if (!group) {
      add_doubt(rows[i], Doubt::marked(Mark::FewTwins));
      continue;
    }
    rows[i].model_median = static_cast<std::int32_t>(std::lround(*group));
    if (std::fabs(rows[i].report.summary.median - *group) > OUTLIER_LIMIT * *group)
      add_doubt(rows[i], Doubt::marked(Mark::Outlier));
  }
}

// Whether two reports are of one machine: the same CPU model (folded), as
// many logical CPUs and memory within SAME_MEMORY of each other, where both
// know them.
bool same_machine(const Report& a, const Report& b) {
  const MachineFacts &x = a.machine, &y = b.machine;
  if (x.cpu_model.has_value() != y.cpu_model.has_value()) return false;
  if (x.cpu_model && fold_text(*x.cpu_model) != fold_text(*y.cpu_model)) return false;
  if (x.logical_cpus && y.logical_cpus && *x.logical_cpus != *y.logical_cpus) return false;
  if (x.memory_bytes && y.memory_bytes) {
    const double a = double(*x.memory_bytes), b = double(*y.memory_bytes);
    if (std::fabs(a - b) > SAME_MEMORY * std::max(a, b)) return false;
  }
  return true;
}

// Marks the reports whose runs are the same measurements: under labels
// that fold alike one calibration sent again, its first file decided (of
// those that do not start in the future);
// under others copies, or possible copies, each row knowing its group.
// Returns which rows another report decides for.
std::vector<bool> mark_copies(std::vector<CompareRow>& rows) {
  std::vector<const Report*> reports;
  for (const CompareRow& row : rows) reports.push_back(&row.report);
  std::vector<bool> decided_elsewhere(rows.size(), false);
  std::size_t number = 0;
  for (const CopyGroup& group : copy_groups(reports)) {
    const std::vector<std::size_t>& same = group.reports;
    const std::string label = fold_text(rows[same[0]].report.label);
    const bool one_label = std::all_of(same.begin(), same.end(),
                                       [&](std::size_t i) { return fold_text(rows[i].report.label) == label; });
    if (one_label) {
      if (!group.decided) continue;  // the label's calibrations, newest first, as any others
      // The first file decided, unless its start is in the future and another's is not.
      const auto kept = std::find_if(same.begin(), same.end(),
                                     [&](std::size_t i) { return !has_mark(rows[i], Mark::FutureStart); });
      const std::size_t decided = kept == same.end() ? same[0] : *kept;
      for (const std::size_t i : same) {
        if (i == decided) continue;
        add_doubt(rows[i], Doubt::marked(Mark::Superseded, "the same calibration as " + rows[decided].file));
        rows[i].superseded_by = decided;
        decided_elsewhere[i] = true;
      }
      continue;
    }
    number++;
    for (const std::size_t i : same) {
      if (has_mark(rows[i], Mark::Copy)) continue;
      add_doubt(rows[i], Doubt::marked(group.decided ? Mark::Copy : Mark::PossibleCopy));
      rows[i].copy_group = number;
    }
  }
  return decided_elsewhere;
}

// Of the calibrations under one label, the newest of each machine is
// decided, the older ones superseded by it; a start in the future is no
// newer than any other (it would otherwise win over every calibration
// made after it). Where the label's reports are of more than one machine,
// the label is no one contestant's, and each machine's decided report is
// marked.
void mark_reruns(std::vector<CompareRow>& rows, const std::vector<bool>& decided_elsewhere) {
  for (const auto& [label, group] : rows_by_label(rows)) {
    std::vector<std::vector<std::size_t>> machines;
    for (const std::size_t i : group) {
      if (decided_elsewhere[i]) continue;
      const auto same = std::find_if(machines.begin(), machines.end(), [&](const std::vector<std::size_t>& m) {
        return same_machine(rows[m[0]].report, rows[i].report);
      });
      if (same == machines.end()) machines.push_back({i});
      else same->push_back(i);
    }
    for (const std::vector<std::size_t>& machine : machines) {
      const auto start = [&](std::size_t i) {
        return std::pair(!has_mark(rows[i], Mark::FutureStart), std::string_view(rows[i].report.started));
      };
      std::size_t newest = machine[0];
      for (const std::size_t i : machine)
        if (start(i) > start(newest)) newest = i;
      for (const std::size_t i : machine)
        if (i != newest) {
          add_doubt(rows[i], Doubt::marked(Mark::Superseded, "calibrated again: " + rows[newest].file + ", started " +
                                                                 rows[newest].report.started));
          rows[i].superseded_by = newest;
        }
      if (machines.size() > 1) add_doubt(rows[newest], Doubt::marked(Mark::LabelClash));
    }
  }
}

// Marks the reports that started after `now`, beyond what clocks may
// differ.
void mark_future(std::vector<CompareRow>& rows, std::optional<std::int64_t> now) {
  if (!now) return;
  for (CompareRow& row : rows)
    if (const auto started = iso_seconds(row.report.started); started && *started > *now + CLOCK_ALLOWANCE_S)
      add_doubt(row,
                Doubt::marked(Mark::FutureStart, "started " + row.report.started + ", compared " + iso_time(*now)));
}

// The granted figure of each kind for a row; the model's median where its
// accepted twins are enough.
std::int32_t granted_figure(const CompareRow& row, Granted granted, const std::optional<std::int32_t>& model) {
  const Summary& s = row.report.summary;
  switch (granted) {
    case Granted::Median: return s.median;
    case Granted::FastEnd: return s.interval.low;
    case Granted::ModelMedian: return model ? *model : s.interval.low;
    case Granted::Fastest: return std::min({s.median, s.interval.low, model ? *model : s.median});
  }
  return s.median;
}

// A doubt as its sender reads it, among the reasons for a decision.
std::string reason_of(const Doubt& d) {
  switch (d.kind) {
    case Doubt::Kind::OlderFormat:
      return "format " + std::to_string(d.format) + ": written by an older kovel, whose report holds fewer facts";
    case Doubt::Kind::Warning:
    case Doubt::Kind::Newer:
      for (const VerdictCheck& check : verdict_checks())
        if (check.code == d.code) {
          // The summary without what it says of the warning's message,
          // which a decision's reasons do not carry.
          std::string summary = check.summary;
          if (const std::size_t at = summary.find("; the message"); at != std::string::npos)
            summary.replace(at, std::string::npos, ".");
          return d.code + ": " + summary;
        }
      return d.code + ": a warning this kovel does not know";
    case Doubt::Kind::Mark:
      for (const MarkName& m : MARKS)
        if (m.mark == d.mark)
          return std::string(m.words) + ": " + m.for_contestants + (d.detail.empty() ? "" : " (" + d.detail + ")");
      return "";
    case Doubt::Kind::NotKnown: return "checks not known: its format lacks the facts of " + d.code;
  }
  return "";
}

// How much a doubt weighs against a report as the baseline: an older
// format and the checks it cannot answer least, then a warning (what
// today's rules find weighs as much as what the report states: a report
// relabelled to an older format escapes nothing by it), and a mark most.
int baseline_weight(const Doubt& d) {
  switch (d.kind) {
    case Doubt::Kind::OlderFormat:
    case Doubt::Kind::NotKnown: return 1;
    case Doubt::Kind::Newer:
    case Doubt::Kind::Warning: return 3;
    // Too few of its model to judge it by says nothing against it.
    case Doubt::Kind::Mark: return d.mark == Mark::FewTwins ? 0 : 4;
  }
  return 4;
}

// The row of the middle median among `candidates` (the lower of the two
// middle ones of an even count): its median, then its folded label, its
// label, its start and its runs order equals, so that the order the
// reports were given in chooses nothing.
std::size_t middle_median(const std::vector<CompareRow>& rows, std::vector<std::size_t> candidates) {
  const auto key = [&](std::size_t i) {
    const Report& r = rows[i].report;
    return std::tuple(r.summary.median, fold_text(r.label), r.label, r.started, run_times(r.runs), rows[i].file);
  };
  std::sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return candidates[(candidates.size() - 1) / 2];
}

}  // namespace

void add_doubt(CompareRow& row, Doubt doubt) {
  const auto at = std::upper_bound(row.doubts.begin(), row.doubts.end(), doubt,
                                   [](const Doubt& a, const Doubt& b) { return doubt_rank(a) < doubt_rank(b); });
  row.doubts.insert(at, std::move(doubt));
}

bool has_mark(const CompareRow& row, Mark mark) {
  return std::any_of(row.doubts.begin(), row.doubts.end(),
                     [&](const Doubt& d) { return d.kind == Doubt::Kind::Mark && d.mark == mark; });
}

std::vector<std::string> doubt_codes(const CompareRow& row, Doubt::Kind kind, bool unstated) {
  std::vector<std::string> out;
  for (const Doubt& d : row.doubts)
    if (d.kind == kind && (!unstated || d.unstated)) out.push_back(d.code);
  return out;
}

std::vector<CompareRow> compare_rows(const std::vector<ReportFile>& reports, std::size_t baseline,
                                     double margin, const Policy& policy, std::optional<std::int64_t> now) {
  std::vector<CompareRow> rows;
  for (const auto& [file, r] : reports) {
    const Audit a = audit(r);
    CompareRow row{.file = file, .report = r, .relative = 1, .relative_low = 1, .relative_high = 1, .baseline = false, .doubts = {}};
    if (r.version < REPORT_VERSION) add_doubt(row, Doubt::older_format(r.version));
    for (const std::string& code : a.codes) add_doubt(row, Doubt::warning(code, holds(a.unstated, code)));
    if (!a.unstated.empty()) add_doubt(row, Doubt::marked(Mark::Edited));
    if (!r.machine.cpu_model) add_doubt(row, Doubt::marked(Mark::NoCpuModel));
    if (const auto problem = label_problem(r.label, LABEL_MAX_BYTES))
      add_doubt(row, Doubt::marked(Mark::LabelRefused, problem->message));
    for (const std::string& code : a.newer) add_doubt(row, Doubt::newer(code));
    for (const std::string& code : a.not_known) add_doubt(row, Doubt::not_known(code));
    for (const auto* list : {&a.own, &a.implied})
      for (const Warning& w : *list) row.causes.try_emplace(w.code, w.cause);
    rows.push_back(std::move(row));
  }
  set_baseline(rows, baseline, margin);
  mark_future(rows, now);
  mark_reruns(rows, mark_copies(rows));
  // Reports of one CPU model should agree.
  mark_outliers(rows);
  decide(rows, policy);
  return rows;
}

namespace {

// What the policy decides for each of a row's doubts, and so for the row:
// the heaviest, with the reasons of the doubts that decided it.
std::vector<Decision> decide_row(CompareRow& row, const Policy& policy) {
  const auto cause_of = [&](const std::string& code) {
    const auto found = row.causes.find(code);
    return found == row.causes.end() ? Cause::Unknown : found->second;
  };
  std::vector<Decision> of;
  Decision worst = Decision::Accepted;
  for (const Doubt& d : row.doubts) {
    of.push_back(decision_of(d, cause_of(d.code), policy));
    worst = heavier(worst, of.back());
  }
  const bool stale = policy.oldest && started_before(row.report.started, *policy.oldest);
  if (stale) worst = heavier(worst, Decision::CalibrateAgain);
  Decided decided{.decision = worst};
  for (std::size_t k = 0; k < row.doubts.size(); k++)
    if (of[k] == worst) decided.reasons.push_back(reason_of(row.doubts[k])), decided.deciding.push_back(k);
  decided.stale = stale && worst == Decision::CalibrateAgain;
  if (decided.stale)
    decided.reasons.push_back("calibrated at " + row.report.started + ", before the oldest calibration accepted (" +
                              *policy.oldest + ")");
  row.decided = std::move(decided);
  return of;
}

// The figures a granted row's limits may come from: its decision's, and
// the policy's own figure for each doubt that names one (for a report
// accepted with doubts, of the doubts that decided it, each else the
// figure for doubtful reports).
std::vector<Granted> figures_of(const CompareRow& row, const std::vector<Decision>& of, const Policy& policy) {
  const bool doubtful = decision_row(row.decided.decision).grants == Grants::DoubtfulFigure;
  std::vector<Granted> out;
  if (!doubtful) out.push_back(policy.accepted);
  for (std::size_t k = 0; k < row.doubts.size(); k++) {
    const auto own = policy.doubt_figures.find(doubt_key(row.doubts[k]));
    if (own != policy.doubt_figures.end()) out.push_back(own->second);
    else if (doubtful && of[k] == row.decided.decision) out.push_back(policy.doubtful);
  }
  if (out.empty()) out.push_back(policy.doubtful);
  return out;
}

// Grants a row the shortest limits its figures give, then holds them to
// the guards: an outlier for its model never more than the model's median
// gives, a doubtful report never more than its own median gives; and says
// where an accepted report is granted more than its own median gives.
void grant(CompareRow& row, const std::vector<Granted>& figures, const std::optional<std::int32_t>& model) {
  Decided& d = row.decided;
  for (const Granted g : figures) {
    const std::int32_t ms = granted_figure(row, g, model);
    if (!d.granted || ms < d.granted_ms) d.granted = g, d.granted_ms = ms;
  }
  const std::int32_t median = row.report.summary.median;
  if (row.model_median && has_mark(row, Mark::Outlier) && d.granted_ms > *row.model_median)
    d.granted_ms = *row.model_median, d.held = Held::ToModelMedian;
  if (decision_row(d.decision).grants == Grants::DoubtfulFigure && d.granted_ms > median)
    d.granted_ms = median, d.held = Held::ToOwnMedian;
  d.above_median = d.granted_ms > median;
}

}  // namespace

void decide(std::vector<CompareRow>& rows, const Policy& policy) {
  std::vector<std::vector<Decision>> of;
  for (CompareRow& row : rows) of.push_back(decide_row(row, policy));
  // The medians of the accepted reports of each model.
  std::map<std::string, std::vector<std::int32_t>> model_medians;
  for (const CompareRow& row : rows)
    if (row.decided.decision == Decision::Accepted && row.report.machine.cpu_model)
      model_medians[fold_text(*row.report.machine.cpu_model)].push_back(row.report.summary.median);
  for (std::size_t i = 0; i < rows.size(); i++) {
    CompareRow& row = rows[i];
    if (decision_row(row.decided.decision).grants == Grants::Nothing) continue;
    std::optional<std::int32_t> model;
    if (row.report.machine.cpu_model)
      if (const auto m = model_medians.find(fold_text(*row.report.machine.cpu_model));
          m != model_medians.end() && m->second.size() >= OUTLIER_GROUP)
        model = median_of(m->second);
    grant(row, figures_of(row, of[i], policy), model);
  }
}

std::size_t needing_action(const std::vector<CompareRow>& rows) {
  return static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [](const CompareRow& r) { return needs_action(r.decided.decision); }));
}

std::size_t decided_for_label(const std::vector<CompareRow>& rows, std::size_t i) {
  // A calibration superseded by one sent again that was itself superseded.
  for (std::size_t steps = 0; rows[i].superseded_by && steps < rows.size(); steps++) i = *rows[i].superseded_by;
  return i;
}

std::optional<std::vector<Limit>> granted_limits(const CompareRow& row) {
  if (!row.decided.granted) return std::nullopt;
  return limits_for(row.decided.granted_ms);
}

Versus versus_of(double low, double high, double margin, bool margin_known) {
  // Within the margin the two are as fast, on whichever side of 1.
  if (margin_known && low >= 1 - margin && high <= 1 + margin) return Versus::AsFast;
  if (low > 1) return Versus::Faster;
  if (high < 1) return Versus::Slower;
  return Versus::NotToldApart;
}

Words words_of(const std::vector<CompareRow>& rows) {
  std::vector<double> p_values;
  for (const CompareRow& row : rows)
    if (row.p_value) p_values.push_back(*row.p_value);
  Words w;
  w.judged = p_values.size();
  w.told = rejected_by_step_up(p_values, FALSE_SHARE);
  if (w.judged > 0) w.confidence = 1 - FALSE_SHARE * double(std::max<std::size_t>(w.told, 1)) / double(w.judged);
  return w;
}

void set_baseline(std::vector<CompareRow>& rows, std::size_t baseline, double margin) {
  const Report& base = rows.at(baseline).report;
  const bool base_judged = base.runs.size() >= WORD_RUNS;
  const LogMedian base_log = base_judged ? log_median(run_times(base.runs)) : LogMedian{0, 0};
  std::vector<std::optional<RatioTest>> tests(rows.size());
  for (std::size_t i = 0; i < rows.size(); i++) {
    CompareRow& row = rows[i];
    const Summary& s = row.report.summary;
    row.relative = double(base.summary.median) / s.median;
    row.relative_low = row.relative_high = row.relative;
    row.baseline = i == baseline;
    row.versus = row.baseline ? Versus::Baseline : Versus::TooFewRuns;
    row.p_value.reset();
    if (row.baseline || !base_judged || row.report.runs.size() < WORD_RUNS) continue;
    tests[i] = ratio_test(base_log, log_median(run_times(row.report.runs)));
    row.p_value = tests[i]->p_value();
  }
  const double confidence = words_of(rows).confidence;
  // As fast needs both medians known within the margin: a ratio's interval
  // narrow by chance says little where either median's own is wide.
  const auto known_within = [margin](const Report& r) { return r.summary.precision <= margin / 2; };
  for (std::size_t i = 0; i < rows.size(); i++) {
    if (!tests[i]) continue;
    const double reach = tests[i]->reach(confidence);
    rows[i].relative_low = std::exp(tests[i]->difference - reach);
    rows[i].relative_high = std::exp(tests[i]->difference + reach);
    rows[i].versus = versus_of(rows[i].relative_low, rows[i].relative_high, margin,
                               known_within(base) && known_within(rows[i].report));
  }
}

std::map<std::string, std::vector<std::size_t>> rows_by_label(const std::vector<CompareRow>& rows) {
  std::map<std::string, std::vector<std::size_t>> out;
  for (std::size_t i = 0; i < rows.size(); i++) out[fold_text(rows[i].report.label)].push_back(i);
  return out;
}

Baseline find_baseline(const std::vector<CompareRow>& rows, const std::optional<std::string>& label) {
  Baseline b;
  if (!label) {
    // Of the accepted reports, or where none is, of those whose worst doubt
    // weighs least (only an older format and what that cannot tell; a
    // warning, its own or today's; a mark such as edited, an outlier, a
    // copy), the one of the middle median.
    const auto weight = [](const CompareRow& row) {
      int worst = 0;
      for (const Doubt& d : row.doubts) worst = std::max(worst, baseline_weight(d));
      return worst;
    };
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < rows.size(); i++)
      if (decision_row(rows[i].decided.decision).can_be_baseline) candidates.push_back(i);
    b.doubtful = candidates.empty();
    if (b.doubtful) {
      int least = 5;
      for (std::size_t i = 0; i < rows.size(); i++)
        if (!has_mark(rows[i], Mark::Superseded)) least = std::min(least, weight(rows[i]));
      for (std::size_t i = 0; i < rows.size(); i++)
        if (!has_mark(rows[i], Mark::Superseded) && weight(rows[i]) == least) candidates.push_back(i);
    }
    b.among = candidates.size();
    if (!candidates.empty()) b.index = middle_median(rows, std::move(candidates));
    return b;
  }
  const std::string wanted = fold_text(*label);
  std::vector<std::size_t> matches;
  for (std::size_t i = 0; i < rows.size(); i++)
    if (fold_text(rows[i].report.label) == wanted && !has_mark(rows[i], Mark::Superseded)) matches.push_back(i);
  if (matches.empty()) {
    b.found = Baseline::Found::None;
  } else if (matches.size() > 1) {
    b.found = Baseline::Found::Several;
    for (const std::size_t i : matches) b.files.push_back(rows[i].file);
  } else {
    b.index = matches[0];
  }
  return b;
}

std::vector<std::vector<std::string>> look_alike_models(const std::vector<CompareRow>& rows) {
  std::vector<std::optional<std::string>> names;
  for (const CompareRow& row : rows) names.push_back(row.report.machine.cpu_model);
  return look_alikes(names);
}

std::vector<std::vector<std::string>> look_alike_labels(const std::vector<CompareRow>& rows) {
  std::vector<std::optional<std::string>> names;
  for (const CompareRow& row : rows) names.push_back(row.report.label);
  return look_alikes(names);
}
