// The reference pages against the program: the report-format page names
// every field a report holds, and the warnings page every code the verdict
// gives, so that neither can drift from the code.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "kovel/commands/policy.h"
#include "kovel/report/comparison.h"
#include "kovel/report/schema.h"
#include "kovel/measure/progress.h"
#include "kovel/report/figures.h"
#include "kovel/report/json_path.h"
#include "kovel/report/policy.h"
#include "kovel/report/solver_run_check.h"
#include "kovel/report/verdict.h"
#include "kovel/report/write.h"
#include "kovel/text/numbers.h"
#include "kovel/text/join.h"
#include "reportsamples.h"

namespace {

std::string read_page(const std::string& name) {
  std::ifstream in(std::string(KOVEL_DOCS_DIR) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A calibration on which every check fires: five runs far apart that grow
// slower, one that waited for its CPU, lost time to the hypervisor, to busy
// neighbours and to a program on its own core, throttled and ran on a slow
// CPU; a busy machine with huge pages forced on, a power-saving governor
// and a cached table, emulated, unoptimised. Judged as a version 2 report
// too, for the checks of older versions.
struct Doubtful {
  std::vector<RunRecord> runs = quiet_runs({20000, 21000, 23000, 25000, 27000});
  MachineFacts machine = quiet_machine();
  BuildFacts build = release_build();
  MemoryLatency latency{10, 18, 85, 16384, 66448552, 265794208};

  Doubtful() {
    RunRecord& r = runs[0];
    r.wall_ms = 30000;
    r.steal_ms = 5000;
    r.others_busy = 0.9;
    r.sibling_busy = 0.5;
    r.throttle_events = 3;
    r.cpus = {1};
    r.affinity = {0, 1};
    r.mhz = 2100;
    r.huge_page_bytes = 2 << 20;
    machine.load_average = std::array<double, 3>{9, 9, 9};
    machine.transparent_hugepages = "always";
    machine.cpu_governor = "powersave";
    machine.frequency_driver = "acpi-cpufreq";
    machine.energy_preference = "balance_performance";
    machine.cpu_kinds = std::vector<platform::CpuKind>{{{0}, 1024}, {{1}, 512}};
    machine.cache_bytes = 32 << 20;
    machine.emulated = true;
    build.optimised = false;
  }
};

// The page's table of fields: each row's field and its versions cell.
std::map<std::string, std::string> documented_fields(const std::string& page) {
  std::map<std::string, std::string> out;
  std::istringstream lines(page);
  bool in_table = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("| field | holds |")) in_table = true;
    if (line.empty()) in_table = false;
    if (!in_table || !line.starts_with("| `")) continue;
    const std::string field = line.substr(3, line.find('`', 3) - 3);
    out[field] = line.substr(line.rfind('|', line.size() - 2) + 1);
  }
  return out;
}

// The page has a row for every field of the lists the writer and the reader
// keep to, and no other; each row names every version from the one that
// brought the field to the newest.
TEST(Docs, TheReportFormatPageNamesEveryFieldOfAReport) {
  const std::string page = read_page("report-format.md");
  ASSERT_FALSE(page.empty()) << "docs/report-format.md cannot be read";
  std::map<std::string, std::string> rows = documented_fields(page);
  for (const Section* section : report_sections())
    for (const FieldDescriptor* described : section->fields) {
      const FieldDescriptor& f = *described;
      const std::string path = field_path(*section, f);
      const auto row = rows.find(path);
      if (row == rows.end()) {
        ADD_FAILURE() << "docs/report-format.md has no row for " << path;
        continue;
      }
      for (int version = f.since; version <= REPORT_VERSION; version++)
        EXPECT_NE(row->second.find(std::to_string(version)), std::string::npos)
            << path << ": its versions (" << row->second << ") leave out " << version;
      rows.erase(row);
    }
  for (const auto& [field, versions] : rows) ADD_FAILURE() << "docs/report-format.md names " << field << ", which no report has";
}

TEST(Docs, TheWarningsPageNamesEveryCodeTheVerdictGivesAndNoOther) {
  const Doubtful d;
  std::set<std::string> given;
  for (const int version : {2, REPORT_VERSION})
    for (const Warning& w : verdict(d.runs, summarize(d.runs), d.machine, d.build, d.latency, version))
      given.insert(w.code);
  // Runs that resemble their neighbours without a trend: a slow wave.
  const std::vector<RunRecord> wave =
      quiet_runs({20000, 20150, 20300, 20400, 20450, 20420, 20350, 20250, 20100, 20020, 19990, 20010});
  for (const Warning& w : verdict(wave, summarize(wave), quiet_machine(), release_build())) given.insert(w.code);

  const std::string page = read_page("warnings.md");
  ASSERT_FALSE(page.empty()) << "docs/warnings.md cannot be read";
  std::set<std::string> documented;  // the table's first column
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("| `")) documented.insert(line.substr(3, line.find('`', 3) - 3));
  EXPECT_EQ(documented, given);
}

// How long a calibration takes is said in one place, the help, from the
// runs' defaults; the pages that say it say the same.
TEST(Docs, TheCalibrationTimeIsSaidAlike) {
  const std::string said = calibration_duration_text();
  EXPECT_EQ(said, "about 2 1/2 to 5 minutes");
  for (const char* page : {"../README.md", "kovel.md"}) {
    const std::string text = read_page(page);
    ASSERT_FALSE(text.empty()) << page;
    EXPECT_NE(text.find(said), std::string::npos) << page << " does not say " << said;
    EXPECT_EQ(text.find("minute and a half"), std::string::npos) << page;
  }
}

// compare.md's table of the policy's keys is the program's own, and its
// table of decisions has a row for each decision there is, and no other.
TEST(Docs, TheComparePageListsEveryKeyAndDecision) {
  const std::string page = read_page("compare.md");
  ASSERT_FALSE(page.empty()) << "docs/compare.md cannot be read";
  EXPECT_NE(page.find(policy_keys_markdown()), std::string::npos)
      << "docs/compare.md's table of the policy's keys should read:\n" << policy_keys_markdown();
  std::set<std::string> documented, decided;
  std::istringstream lines(page);
  bool in_table = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("| decision | when")) in_table = true;
    if (line.empty()) in_table = false;
    if (in_table && line.starts_with("| `")) documented.insert(line.substr(3, line.find('`', 3) - 3));
  }
  for (const DecisionRow& d : DECISIONS) decided.insert(d.words);
  EXPECT_EQ(documented, decided);
  // Every policy the page shows is one.
  int policies = 0;
  for (std::size_t at = page.find("```toml\n"); at != std::string::npos; at = page.find("```toml\n", at + 1)) {
    const std::size_t from = at + 8, to = page.find("```", from);
    Policy policy;
    EXPECT_EQ(read_policy(page.substr(from, to - from), "compare.md", policy), std::nullopt)
        << page.substr(from, to - from);
    policies++;
  }
  EXPECT_EQ(policies, 2);
}

// kovel run's figures (the grace and its cap, the oldest report, the
// tolerance a run's CPU time may end past its limit) are defined once; the
// page says the same.
TEST(Docs, TheRunsFiguresAreSaidAlike) {
  const std::string page = read_page("kovel.md");
  ASSERT_FALSE(page.empty()) << "docs/kovel.md cannot be read";
  const auto g = [](double v) { return format_number("%g", v); };
  for (const std::string& said :
       {"(`--grace S`, " + g(RUN_GRACE_SECONDS) + " s, at most " + g(RUN_GRACE_MOST) + " s)",
        "calibrated at most " + g(RUN_MAX_AGE_DAYS) + " days ago", "within " + g(RUN_CPU_TOLERANCE) + " s of its limit",
        "at most its limit and " + g(RUN_CPU_TOLERANCE) + " s"})
    EXPECT_NE(page.find(said), std::string::npos) << "docs/kovel.md does not say " << said;
}

// The policy compare.md gives an organiser who accepts shared machines
// reads as a policy, and decides a report whose runs others' programs
// slowed as accepted with doubts, its limits from no slower a figure than
// its median (here its interval's fast end); the default asks for a new
// calibration.
TEST(Docs, TheSharedMachinePolicyNeverEarnsTime) {
  const std::string page = read_page("compare.md");
  const std::size_t section = page.find("**A policy for shared machines.**");
  ASSERT_NE(section, std::string::npos);
  const std::size_t from = page.find("```toml\n", section) + 8, to = page.find("```", from);
  Policy shared;
  ASSERT_EQ(read_policy(page.substr(from, to - from), "shared.toml", shared), std::nullopt);
  std::vector<RunRecord> runs = quiet_runs({20900, 20000, 21500, 19800, 21000, 20300, 22000, 20100});
  for (RunRecord& r : runs) r.others_busy = 0.8, r.wall_ms = r.msecs + 1500, r.cpu_wait_ms = 1400;
  const Report busy = make_report("busy", "2026-12-15T09:32:30Z", quiet_machine(), release_build(), runs);
  ASSERT_FALSE(busy.warnings.empty());
  EXPECT_EQ(compare_rows({{"busy.json", busy}}, 0)[0].decided.decision, Decision::CalibrateAgain);
  const CompareRow row = compare_rows({{"busy.json", busy}}, 0, DEFAULT_MARGIN, shared)[0];
  EXPECT_EQ(row.decided.decision, Decision::AcceptedWithDoubts) << join(row.decided.reasons, "; ");
  EXPECT_EQ(row.decided.granted, Granted::Fastest);
  EXPECT_LT(row.decided.granted_ms, busy.summary.median);
  EXPECT_EQ(row.decided.granted_ms, busy.summary.interval.low);
}

}  // namespace
