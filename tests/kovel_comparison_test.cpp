// A comparison's rows: each verdict recomputed from the report's own data,
// and the outliers among reports of one CPU model.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "kovel/render/render.h"
#include "kovel/report/comparison.h"
#include "kovel/report/model.h"
#include "kovel/report/write.h"
#include "kovel/text/escape.h"
#include "reportsamples.h"

namespace {

using nlohmann::json;

// What the report's own data imply is shown, however the stated warnings
// were edited.
TEST(Comparison, VerdictRecomputedFromTheReportsOwnData) {
  Report edited = sample_report("edited", {10000, 30000, 20000});
  edited.machine.transparent_hugepages = "always";
  edited.build.sanitizers = true;
  edited.warnings = {{"busy-machine", "stated by the report"}};
  Report honest = sample_report("honest", {20000, 20100, 20200, 20000, 20100, 20200});
  const std::vector<CompareRow> rows = compare_rows({{"e.json", edited}, {"h.json", honest}}, 0);
  EXPECT_EQ(rows[0].warnings, (std::vector<std::string>{"imprecise", "huge-pages-always", "unoptimised-build",
                                                        "too-few-runs", "busy-machine"}));
  EXPECT_EQ(rows[0].unstated, (std::vector<std::string>{"imprecise", "huge-pages-always", "unoptimised-build",
                                                        "too-few-runs"}));
  EXPECT_EQ(verdict_text(rows[0]),
            "imprecise, huge-pages-always, unoptimised-build, too-few-runs, busy-machine, edited");
  EXPECT_TRUE(rows[1].warnings.empty());
  EXPECT_TRUE(rows[1].unstated.empty());
  EXPECT_EQ(verdict_text(rows[1]), "stable");
}

// Same CPU model: a median more than 20 % from the group's median is
// marked, in groups of three or more. Models are compared folded, and the
// number of logical CPUs is no part of the group.
TEST(Comparison, OutliersAmongTwins) {
  const auto twins = [](std::vector<std::int32_t> medians,
                         std::function<void(MachineFacts&)> change_last = {}) {
    std::vector<std::pair<std::string, Report>> reports;
    for (std::size_t i = 0; i < medians.size(); i++) {
      Report r = sample_report(std::to_string(i), steady(medians[i]));
      if (change_last && i + 1 == medians.size()) change_last(r.machine);
      reports.emplace_back("t.json", r);
    }
    std::vector<bool> marks;
    for (const CompareRow& row : compare_rows(reports, 0)) marks.push_back(row.outlier);
    return marks;
  };
  EXPECT_EQ(twins({20000, 20000, 20000, 24000}), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(twins({20000, 20000, 20000, 24001}), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(twins({20000, 20000, 15999}), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(twins({20000, 30000}), (std::vector<bool>{false, false}));  // too few to judge
  // Edits that change how the model reads, or the number of CPUs, keep
  // the report in its group; another model is another group.
  const std::vector<bool> marked{false, false, false, true};
  for (const char* lookalike :
       {"AMD EPYC 7763 64-Core\xe2\x80\x8b Processor", "AMD EPYC 7763\xc2\xa0" "64-Core Processor",
        "AMD EPYC 7763 64-Core Proc\xc2\xad" "e\xe2\x81\xa0ssor", "\xd0\x90MD EPYC 7763 64-Core Processor",
        "AMD EPYC 7763  64-Core Processor ", "AMD EPYC 7763 64-CORE PROCESSOR"}) {
    SCOPED_TRACE(printable(lookalike));
    EXPECT_EQ(twins({20000, 20000, 20000, 28600}, [&](MachineFacts& m) { m.cpu_model = lookalike; }),
              marked);
  }
  for (const std::optional<int> cpus : {std::optional<int>(9), std::optional<int>()})
    EXPECT_EQ(twins({20000, 20000, 20000, 28600}, [&](MachineFacts& m) { m.logical_cpus = cpus; }),
              marked);
  EXPECT_EQ(twins({20000, 20000, 30000}, [](MachineFacts& m) { m.cpu_model = "Other CPU"; }),
            (std::vector<bool>{false, false, false}));
  EXPECT_EQ(twins({20000, 20000, 20000, 30000}, [](MachineFacts& m) { m.cpu_model.reset(); }),
            (std::vector<bool>{false, false, false, false}))
      << "a report with no model is in no group";

  std::vector<std::pair<std::string, Report>> reports;
  for (const std::int32_t m : {20000, 20000, 20000, 30000})
    reports.emplace_back("t.json", sample_report("t" + std::to_string(reports.size()), steady(m)));
  const std::vector<CompareRow> rows = compare_rows(reports, 0);
  EXPECT_EQ(verdict_text(rows[3]), "outlier for its CPU");
}

}  // namespace
