#include "kovel/report/comparison.h"

#include <algorithm>
#include <cmath>

#include "kovel/report/audit.h"
#include "kovel/report/figures.h"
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

// Marks the rows whose median lies far from that of their CPU model's group.
// Each model is folded once; the groups' medians are gathered through a map.
void mark_outliers(std::vector<CompareRow>& rows) {
  std::vector<std::optional<std::string>> model_of(rows.size());
  std::map<std::string, std::vector<std::int32_t>> medians;
  for (std::size_t i = 0; i < rows.size(); i++) {
    if (!rows[i].report.machine.cpu_model) continue;
    model_of[i] = fold_text(*rows[i].report.machine.cpu_model);
    medians[*model_of[i]].push_back(rows[i].report.summary.median);
  }
  std::map<std::string, std::optional<double>> group_median;
  for (const auto& [model, ms] : medians)
    group_median[model] = ms.size() < OUTLIER_GROUP ? std::nullopt : std::optional<double>(median_of(ms));
  for (std::size_t i = 0; i < rows.size(); i++) {
    if (!model_of[i]) continue;
    const std::optional<double> group = group_median[*model_of[i]];
    if (!group) continue;
    if (std::fabs(rows[i].report.summary.median - *group) > OUTLIER_LIMIT * *group)
      add_doubt(rows[i], Doubt::marked(Mark::Outlier));
  }
}

// Marks copies, and the calibrations decided by another report: the same
// runs under labels that fold alike (sent again) or under others (copied),
// and older calibrations under one label.
void mark_copies_and_reruns(std::vector<CompareRow>& rows) {
  std::map<std::vector<std::int32_t>, std::vector<std::size_t>> by_times;
  for (std::size_t i = 0; i < rows.size(); i++) by_times[run_times(rows[i].report.runs)].push_back(i);
  std::vector<bool> decided_elsewhere(rows.size(), false);
  for (const auto& [times, candidates] : by_times) {
    // The same times, and the same runs in every other reading.
    std::vector<bool> grouped(candidates.size(), false);
    for (std::size_t a = 0; a < candidates.size(); a++) {
      if (grouped[a]) continue;
      std::vector<std::size_t> same = {candidates[a]};
      for (std::size_t b = a + 1; b < candidates.size(); b++)
        if (!grouped[b] && rows[candidates[b]].report.runs == rows[candidates[a]].report.runs)
          grouped[b] = true, same.push_back(candidates[b]);
      if (same.size() < 2) continue;
      const std::string label = fold_text(rows[same[0]].report.label);
      const bool one_label = std::all_of(same.begin(), same.end(),
                                         [&](std::size_t i) { return fold_text(rows[i].report.label) == label; });
      for (std::size_t k = 0; k < same.size(); k++) {
        const std::size_t i = same[k];
        if (one_label) {
          if (k == 0) continue;
          add_doubt(rows[i], Doubt::marked(Mark::Superseded, "the same calibration as " + rows[same[0]].file));
          decided_elsewhere[i] = true;
          continue;
        }
        std::string others;
        for (const std::size_t j : same)
          if (j != i) others += (others.empty() ? "" : ", ") + std::string("\"") + rows[j].report.label + "\" (" + rows[j].file + ")";
        add_doubt(rows[i], Doubt::marked(Mark::Copy, "the same runs as " + others));
      }
    }
  }
  // Of the calibrations under one label, the newest is decided.
  for (const auto& [label, group] : rows_by_label(rows)) {
    std::vector<std::size_t> open;
    for (const std::size_t i : group)
      if (!decided_elsewhere[i]) open.push_back(i);
    if (open.size() < 2) continue;
    std::size_t newest = open[0];
    for (const std::size_t i : open)
      if (rows[i].report.started > rows[newest].report.started) newest = i;
    for (const std::size_t i : open)
      if (i != newest)
        add_doubt(rows[i], Doubt::marked(Mark::Superseded, "calibrated again: " + rows[newest].file + ", started " +
                                                               rows[newest].report.started));
  }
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
        if (check.code == d.code) return d.code + ": " + check.summary;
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
    case Doubt::Kind::Mark: return 4;
  }
  return 4;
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
                                     double margin, const Policy& policy) {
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
  mark_copies_and_reruns(rows);
  // Reports of one CPU model should agree.
  mark_outliers(rows);
  decide(rows, policy);
  return rows;
}

void decide(std::vector<CompareRow>& rows, const Policy& policy) {
  for (CompareRow& row : rows) {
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
      if (of[k] == worst) decided.reasons.push_back(reason_of(row.doubts[k]));
    if (stale && worst == Decision::CalibrateAgain)
      decided.reasons.push_back("calibrated at " + row.report.started + ", before the oldest calibration accepted (" +
                                *policy.oldest + ")");
    row.decided = std::move(decided);
  }
  // The medians of the accepted reports of each model.
  std::map<std::string, std::vector<std::int32_t>> model_medians;
  for (const CompareRow& row : rows)
    if (row.decided.decision == Decision::Accepted && row.report.machine.cpu_model)
      model_medians[fold_text(*row.report.machine.cpu_model)].push_back(row.report.summary.median);
  for (CompareRow& row : rows) {
    const Grants grants = decision_row(row.decided.decision).grants;
    if (grants == Grants::Nothing) continue;
    std::optional<std::int32_t> model;
    if (row.report.machine.cpu_model)
      if (const auto m = model_medians.find(fold_text(*row.report.machine.cpu_model));
          m != model_medians.end() && m->second.size() >= OUTLIER_GROUP)
        model = median_of(m->second);
    const Granted g = grants == Grants::AcceptedFigure ? policy.accepted : policy.doubtful;
    row.decided.granted = g;
    row.decided.granted_ms = granted_figure(row, g, model);
  }
}

std::size_t needing_action(const std::vector<CompareRow>& rows) {
  return static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [](const CompareRow& r) { return needs_action(r.decided.decision); }));
}

std::size_t decided_for_label(const std::vector<CompareRow>& rows, std::size_t i) {
  if (!has_mark(rows[i], Mark::Superseded)) return i;
  const std::string label = fold_text(rows[i].report.label);
  for (std::size_t j = 0; j < rows.size(); j++)
    if (fold_text(rows[j].report.label) == label && !has_mark(rows[j], Mark::Superseded)) return j;
  return i;
}

std::optional<std::vector<Limit>> granted_limits(const CompareRow& row) {
  if (!row.decided.granted) return std::nullopt;
  return limits_for(row.decided.granted_ms);
}

Versus versus_of(double low, double high, double margin) {
  // Within the margin the two are as fast, on whichever side of 1.
  if (low >= 1 - margin && high <= 1 + margin) return Versus::AsFast;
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
  std::vector<std::optional<LogMedian>> ratios(rows.size());
  for (std::size_t i = 0; i < rows.size(); i++) {
    CompareRow& row = rows[i];
    const Summary& s = row.report.summary;
    row.relative = double(base.summary.median) / s.median;
    row.relative_low = row.relative_high = row.relative;
    row.baseline = i == baseline;
    row.versus = row.baseline ? Versus::Baseline : Versus::TooFewRuns;
    row.p_value.reset();
    if (row.baseline || !base_judged || row.report.runs.size() < WORD_RUNS) continue;
    const LogMedian own = log_median(run_times(row.report.runs));
    ratios[i] = LogMedian{base_log.value - own.value, std::hypot(base_log.error, own.error)};
    row.p_value = std::min(1.0, 2 * normal_upper(std::fabs(ratios[i]->value) / ratios[i]->error));
  }
  const double z = normal_quantile_upper((1 - words_of(rows).confidence) / 2);
  for (std::size_t i = 0; i < rows.size(); i++) {
    if (!ratios[i]) continue;
    rows[i].relative_low = std::exp(ratios[i]->value - z * ratios[i]->error);
    rows[i].relative_high = std::exp(ratios[i]->value + z * ratios[i]->error);
    rows[i].versus = versus_of(rows[i].relative_low, rows[i].relative_high, margin);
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
    // In the order given, a superseded calibration standing for the one of
    // its label that is decided: a re-run keeps its label's place.
    for (std::size_t i = 0; i < rows.size(); i++) {
      const std::size_t candidate = decided_for_label(rows, i);
      if (decision_row(rows[candidate].decided.decision).can_be_baseline) {
        b.index = candidate;
        return b;
      }
    }
    // None accepted: the report whose worst doubt weighs least, the first
    // of equals: only its older format and what that cannot tell; a
    // warning, its own or today's; a mark (edited, outlier, a copy, a label
    // or model in doubt).
    const auto weight = [](const CompareRow& row) {
      int worst = 0;
      for (const Doubt& d : row.doubts) worst = std::max(worst, baseline_weight(d));
      return worst;
    };
    int least = 5;
    for (std::size_t i = 0; i < rows.size(); i++)
      if (const int w = weight(rows[i]); w < least) least = w, b.index = i;
    b.doubtful = least > 0;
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
