// A report written and read back, checked: what was written reads back,
// and a broken or hostile report is refused with its fault named.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "driver/benchmark_definition.h"
#include "kovel/report/figures.h"
#include "kovel/report/model.h"
#include "kovel/report/read.h"
#include "kovel/report/releases.h"
#include "kovel/report/schema.h"
#include "kovel/report/write.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"
#include "platform/procfs.h"
#include "reportsamples.h"

namespace {

using nlohmann::json;

// The round trip shared by this file's tests: report_json turns a Report into a document,
// dump_json into text, and check_report parses and checks that text. It hands back either a report
// or an error, so a field lost on any of these steps shows in the comparisons below. The label
// holds quotes and angle brackets to prove that JSON's escaping gives the same characters back.
TEST(Report, ReadsBackWhatWasWritten) {
  Report r = sample_report("node \"7\" <b>", {21000, 20000, 22000, 20500});
  // The fields changed here cover the states an optional fact can have: unknown, known to be false
  // and known to be true. Unknown must come back as nullopt and not as an empty string, false or
  // zero, since the reader's callers tell "not measured" from "measured as nothing" by that alone.
  r.machine.cpu_model.reset();
  r.machine.cpu_boost = false;
  r.machine.emulated = true;
  // Only the second of the four runs loses its steal time, so the check on runs[1] also shows that
  // the runs keep their places in the list.
  r.runs[1].steal_ms.reset();
  r.warnings = {{"unstable-runs", "text"}};
  const CheckedReport back = check_report(dump_json(report_json(r)));
  // An assertion that ends the test, because the next line dereferences the optional, which is
  // undefined when the report was refused. The error is printed so that a failure says which rule
  // the report broke.
  ASSERT_TRUE(back.report.has_value()) << back.error;
  const Report& b = *back.report;
  EXPECT_EQ(b.label, r.label);
  EXPECT_EQ(b.started, r.started);
  EXPECT_EQ(b.machine.cpu_model, std::nullopt);
  EXPECT_EQ(b.machine.logical_cpus, 2);
  EXPECT_EQ(b.machine.cpu_boost, false);
  EXPECT_EQ(b.machine.transparent_hugepages, "madvise");
  EXPECT_EQ(b.machine.emulated, true);
  EXPECT_EQ(b.build.optimised, true);
  ASSERT_EQ(b.runs.size(), 4u);
  EXPECT_EQ(b.runs[1].steal_ms, std::nullopt);
  EXPECT_EQ(b.runs[2].msecs, 22000);
  // With an even number of runs the median is the mean of the middle two: sorted they are 20000,
  // 20500, 21000 and 22000, so (20500 + 21000) / 2 = 20750, a time that no run had.
  EXPECT_EQ(b.summary.median, 20750);
  ASSERT_EQ(b.warnings.size(), 1u);
  EXPECT_EQ(b.warnings[0].code, "unstable-runs");
  // The limit is compared for exact equality with one computed afresh from the median, so writing
  // the seconds as text and reading them again may not change them even in the last digit.
  EXPECT_EQ(b.limits.back().seconds, limits_for(20750).back().seconds);
  EXPECT_EQ(iso_time(0), "1970-01-01T00:00:00Z");
  // 2026-12-15 is day 20,802 after the epoch, and 20,802 x 86,400 = 1,797,292,800. The 34,350
  // seconds left over are 9 h 32 min 30 s.
  EXPECT_EQ(iso_time(1797327150), "2026-12-15T09:32:30Z");
}

// A report with every field of every section set, each to a value of its
// own, reads back as the same report.
TEST(Report, EveryFieldReadsBackAsWritten) {
  // The facts set below must also agree with each other, or check_report refuses the report before
  // anything can be compared: as many online CPUs as logical_cpus says, and kinds that name only
  // online CPUs, each of them once. Whoever adds a fact here has to keep to those rules as well as
  // give it a value of its own.
  MachineFacts m = quiet_machine();
  m.logical_cpus = 4;
  m.online_cpus = std::vector<int>{0, 1, 2, 3};
  // The shift is done in 64 bits, since 16 GiB is 2 to the 34th and would overflow a 32-bit int.
  m.memory_bytes = std::uint64_t{16} << 30;
  m.os = "Debian GNU/Linux 12 (bookworm)";
  m.kernel = "6.1.0";
  m.cpu_boost = true;
  m.hypervisor = false;
  m.emulated = false;
  m.load_average = std::array<double, 3>{0.25, 0.5, 0.75};
  m.cache_bytes = std::uint64_t{32} << 20;
  m.cpu_kinds = std::vector<platform::CpuKind>{{{0, 1}, 1024}, {{2, 3}, 512}};
  m.frequency_driver = "intel_pstate";
  m.energy_preference = "balance_performance";
  std::vector<RunRecord> runs;
  // Most values move with i, so that a run read into the wrong place, or one field read into
  // another, makes the reports differ. They stay within the reader's limits at both ends: the last
  // run has 20050 ms of CPU time and 22 ms of waiting in 20105 ms of wall time, and no probe of
  // the memory comes near the 2.4 ns of the cache given below.
  for (int i = 0; i < 6; i++) {
    RunRecord run;
    run.msecs = 20000 + 10 * i;
    run.wall_ms = 20100 + i;
    run.involuntary_switches = 3 + i;
    run.steal_ms = 7 + i;
    run.affinity = {0, 1};
    // A run may be seen only on CPUs of its affinity, so this has to stay a subset of the list
    // above it.
    run.cpus = {1};
    run.mhz = 3400.5 + i;
    run.others_busy = 0.01 * (i + 1);
    run.sibling_busy = 0.02 * (i + 1);
    run.throttle_events = i;
    // From 0 in the first run to 10,485,760 bytes in the last, far below the machine's 16 GiB.
    // More huge pages than memory would be refused.
    run.huge_page_bytes = 2097152 * i;
    run.memory_before_ns = 180.25 + i;
    run.memory_after_ns = 190.5 + i;
    run.clock_before_ns = 1.201 + 0.001 * i;
    run.clock_after_ns = 1.302 + 0.001 * i;
    run.cpu_pressure_ms = 15 + i;
    run.memory_pressure_ms = 16 + i;
    run.cpu_wait_ms = 17 + i;
    runs.push_back(run);
  }
  // The caller hands over only the facts, the runs and the latency. The summary and the limits in
  // the result must fit those runs, because check_report works them out again and refuses a report
  // where they differ.
  const Report r = make_report("every field", "2026-12-15T09:32:30Z", m, release_build(), runs,
                               MemoryLatency{2.4, 182.7, 240.4, LATENCY_CACHE_BLOCK, LATENCY_TABLE_BLOCK,
                                             LATENCY_MAIN_BLOCK, 0.03});
  const CheckedReport back = check_report(dump_json(report_json(r)));
  ASSERT_TRUE(back.report.has_value()) << back.error;
  // The whole reports are compared rather than field by field, so the values set above are checked
  // without a line for each one.
  EXPECT_EQ(*back.report, r);
}

// A report with every section filled: kinds of CPUs, a latency, a warning.
nlohmann::ordered_json full_report_json() {
  // A section can be looked up in the document only where its object exists: a fact that is null
  // or a list that is empty has none. That is why the kinds, the latency and a warning are all
  // filled in here. The two kinds take CPUs 0 and 1 because the sample machine has two logical
  // CPUs.
  Report r = sample_report("full", steady(20000));
  r.machine.cpu_kinds = std::vector<platform::CpuKind>{{{0}, 1024}, {{1}, 512}};
  r.memory_latency = MemoryLatency{2.4, 182.7, 240.4, LATENCY_CACHE_BLOCK, LATENCY_TABLE_BLOCK,
                                   LATENCY_MAIN_BLOCK, 0.01};
  r.warnings = {{"efficiency-cores", "text"}};
  // The document is parsed into ordered_json, which keeps keys in the order of the text. The plain
  // json type sorts them by name, and the order the writer used could no longer be compared with
  // the field lists.
  return nlohmann::ordered_json::parse(dump_json(report_json(r)));
}

// The object of a section's path in a document (NAME[] is the first
// element), or nothing where the document has none.
nlohmann::ordered_json* section_of(nlohmann::ordered_json& doc, const std::string& path) {
  // Walks down one name at a time. For a path such as "summary.interval" the first turn takes
  // "summary" up to the dot at 7 and goes on at 8, the second takes "interval" up to the end at
  // 16, and from = 17 ends the loop. An empty path never enters the loop and gives the document
  // itself, which is how the top level is addressed.
  nlohmann::ordered_json* at = &doc;
  std::size_t from = 0;
  while (from < path.size()) {
    // The last name has no dot after it, so find gives npos and the minimum turns that into the
    // end of the path.
    const std::size_t dot = std::min(path.find('.', from), path.size());
    std::string name = path.substr(from, dot - from);
    const bool element = name.ends_with("[]");
    if (element) name.resize(name.size() - 2);
    // The key is looked for before it is used, since operator[] on a document that can be changed
    // would add a missing key with a null value, and a mere lookup would then alter the report
    // under test.
    if (!at->is_object() || !at->contains(name)) return nullptr;
    at = &(*at)[name];
    // A list must have an element before [0] is taken. An absent, null or empty list ends the
    // search here with nullptr.
    if (element && (!at->is_array() || at->empty())) return nullptr;
    if (element) at = &(*at)[0];
    from = dot + 1;
  }
  // A path may end at a null, as for a latency that was not measured. Callers erase keys from what
  // they get, so anything but an object is reported as nothing. The pointer leads into doc and is
  // good only as long as doc lives and that part of it is not removed.
  return at->is_object() ? at : nullptr;
}

// The writer writes each section's fields as the list gives them, in its
// order; the reader refuses a report of this version without any one of
// them, naming it, and reads an older version's report without those its
// version lacks.
TEST(Report, TheFieldListsHoldTheWriterAndTheReader) {
  // Three checks on one full report: the names written against those listed, each field removed in
  // turn, and then the same report cut back to every older version. A field added to the writer
  // but not to its list, or the other way round, fails the first of them.
  const nlohmann::ordered_json full = full_report_json();
  for (const Section* section : report_sections()) {
    SCOPED_TRACE(section->path);
    nlohmann::ordered_json doc = full;
    std::vector<std::string> written, listed;
    ASSERT_NE(section_of(doc, section->path), nullptr);
    for (const auto& [key, value] : section_of(doc, section->path)->items()) written.push_back(key);
    for (const FieldDescriptor* f : section->fields) listed.push_back(f->name);
    // Comparing the two lists as vectors covers the order as well as the names, and finds a field
    // too many on either side.
    EXPECT_EQ(written, listed);
    for (const FieldDescriptor* f : section->fields) {
      // Each field is removed from a fresh copy of the full report, so that it is the only fault
      // and must be the one named.
      nlohmann::ordered_json without = full;
      section_of(without, section->path)->erase(f->name);
      std::string path = section->path;
      // The lists write an element of a list as "[]", while the reader names the place it found,
      // such as runs[0]. section_of takes the first element too, so index 0 is the one from which
      // the field was erased. For the top level the path is empty and the name stands alone,
      // without a dot before it.
      if (const auto at = path.find("[]"); at != std::string::npos) path.replace(at, 2, "[0]");
      const std::string name = path.empty() ? f->name : path + "." + f->name;
      EXPECT_EQ(check_report(without.dump()).error, name + ": missing");
    }
  }
  for (int version = 1; version < REPORT_VERSION; version++) {
    nlohmann::ordered_json older = full;
    written_as(older, version);
    older["warnings"] = nlohmann::ordered_json::array();  // efficiency-cores is a version 2 fact
    // Removes what the older version did not have yet. A newer field may itself be a section, and
    // once it is erased from its parent section_of gives nullptr for it, so its own fields are
    // skipped. The order in which the sections come therefore does not matter.
    for (const Section* section : report_sections())
      for (const FieldDescriptor* f : section->fields)
        if (f->since > version)
          if (auto* object = section_of(older, section->path)) object->erase(f->name);
    const CheckedReport back = check_report(older.dump());
    EXPECT_TRUE(back.report.has_value()) << "version " << version << ": " << back.error;
  }
}

// Which kovel wrote which format: this kovel is the newest release and
// writes the current format; a report claiming a kovel that never wrote its
// format is refused, the reports written so far (all 1.0.0) are read.
TEST(Report, TheKovelThatWroteAReportWroteItsFormat) {
  // The newest release is taken to be the last entry, so the table has to stay in the order of the
  // releases. When the version of kovel or REPORT_VERSION is raised, that entry must follow, or
  // the two checks after this line fail.
  const Release& newest = RELEASES[std::size(RELEASES) - 1];
  EXPECT_EQ(build_facts().kovel_version, newest.version);
  EXPECT_EQ(newest.last_format, REPORT_VERSION);
  // Each release owns a range of formats: 1.0 wrote 1 to 3, 1.1 wrote 4, 1.2 wrote 5, and from 1.3
  // on it is 6. A patch number changes nothing, and a release newer than the table is held to the
  // last entry's format. The parts are compared as numbers: 1.10.0 counts as later than 1.3.0,
  // though as text it would sort before it. The nine digit bound shows in 999999999, which is
  // accepted, and 1000000000, which is not.
  const struct {
    const char* version;
    int format;
    const char* problem;  // nothing: it could have
  } cases[] = {
      {"1.0.0", 1, nullptr},
      {"1.0.0", 3, nullptr},
      {"1.0.7", 2, nullptr},  // a patch release writes what its release wrote
      {"1.1.0", 4, nullptr},
      {"1.2.0", 5, nullptr},
      {"1.3.0", 6, nullptr},
      {"7.0.0", 6, nullptr},  // a newer kovel than this one knows
      {"1.0.0", 4, "kovel 1.0.0 writes formats 1 to 3, not format 4: the report was not written as it says"},
      {"1.0.7", 4, "kovel 1.0.7 writes formats 1 to 3, not format 4: the report was not written as it says"},
      {"1.1.0", 2, "kovel 1.1.0 writes format 4, not format 2: the report was not written as it says"},
      {"1.1.0", 5, "kovel 1.1.0 writes format 4, not format 5: the report was not written as it says"},
      {"1.2.0", 6, "kovel 1.2.0 writes format 5, not format 6: the report was not written as it says"},
      {"7.0.0", 5, "kovel 7.0.0 writes format 6, not format 5: the report was not written as it says"},
      {"0.9.0", 1, "no kovel before 1.0.0 wrote reports"},
      {"dev", 4, "\"dev\" is not a kovel version (such as 1.0.0)"},
      {"1.1", 4, "\"1.1\" is not a kovel version (such as 1.0.0)"},
      {"1.1.0-rc1", 4, "\"1.1.0-rc1\" is not a kovel version (such as 1.0.0)"},
      // Only the form kovel writes: no leading zero, no sign, no number
      // beyond nine digits.
      {"01.1.0", 4, "\"01.1.0\" is not a kovel version (such as 1.0.0)"},
      {"1.01.0", 4, "\"1.01.0\" is not a kovel version (such as 1.0.0)"},
      {"1.1.-0", 4, "\"1.1.-0\" is not a kovel version (such as 1.0.0)"},
      {"9223372036854775807.0.0", 5, "\"9223372036854775807.0.0\" is not a kovel version (such as 1.0.0)"},
      {"1000000000.0.0", 5, "\"1000000000.0.0\" is not a kovel version (such as 1.0.0)"},
      {"999999999.0.0", 6, nullptr},
      {"1.10.0", 6, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " format " + std::to_string(c.format));
    // The null pointer is tested first because a std::string must not be built from one. It stands
    // for nullopt, meaning that release_problem found nothing to object to.
    EXPECT_EQ(release_problem(c.version, c.format), c.problem ? std::optional<std::string>(c.problem) : std::nullopt);
  }
  // The same rule through the whole reader, to show that check_report applies it and puts the
  // field's path before the message.
  json j = json::parse(dump_json(report_json(sample_report("n", steady(20000)))));
  j["build"]["kovel_version"] = "1.0.0";
  EXPECT_EQ(check_report(j.dump()).error,
            "build.kovel_version: kovel 1.0.0 writes formats 1 to 3, not format " + std::to_string(REPORT_VERSION) +
                ": the report was not written as it says");
  // Only the claimed format changes here and the version stays 1.0.0: the pair that was refused as
  // the current format is accepted as format 3.
  written_as(j, 3);
  EXPECT_TRUE(check_report(j.dump()).report.has_value()) << "a version 3 report of kovel 1.0.0";
  written_as(j, 2);
  // Now the opposite mismatch, the present kovel with a format from before its time. The version
  // is set after written_as, so that this line decides it whatever the helper leaves there.
  j["build"]["kovel_version"] = build_facts().kovel_version;
  EXPECT_EQ(check_report(j.dump()).error, "build.kovel_version: kovel " + build_facts().kovel_version + " writes format " +
                                             std::to_string(REPORT_VERSION) +
                                             ", not format 2: the report was not written as it says");
}

// A hybrid Intel machine's kinds (its efficiency cores of capacity 0) and
// a run kept on its performance cores read back as written.
TEST(Report, AHybridMachineReadsBack) {
  Report r = sample_report("hybrid", steady(20000));
  // The count is raised together with the kinds, whose two lists run from CPU 0 to CPU 15.
  r.machine.logical_cpus = 16;
  r.machine.cpu_kinds = platform::kinds_from_hybrid("0-7\n", "8-15\n");
  // The comma makes both assignments the body of the loop, so every run gets the pair. CPU 2 lies
  // within the affinity 0 to 7, as the reader demands.
  for (RunRecord& run : r.runs) run.affinity = {0, 1, 2, 3, 4, 5, 6, 7}, run.cpus = {2};
  const CheckedReport back = check_report(dump_json(report_json(r)));
  ASSERT_TRUE(back.report.has_value()) << back.error;
  EXPECT_EQ(back.report->machine.cpu_kinds, r.machine.cpu_kinds);
  EXPECT_EQ(back.report->runs[0].affinity, r.runs[0].affinity);
}

// Reports written before emulation was recorded say nothing of it, and are
// read all the same.
TEST(Report, EmulationUnknownInOlderReports) {
  Document d = report_json(sample_report("old", steady(20000)));
  // The version has to be lowered for the missing field to be accepted: a report of the current
  // version without machine.emulated is refused as incomplete.
  written_as(d, 1);
  d["machine"].erase("emulated");
  const CheckedReport back = check_report(dump_json(d));
  ASSERT_TRUE(back.report.has_value()) << back.error;
  EXPECT_EQ(back.report->machine.emulated, std::nullopt);
  // An old version excuses a field that is absent, not one of the wrong type. If the field is
  // there, it is checked as in any other report.
  d["machine"]["emulated"] = "yes";
  EXPECT_EQ(check_report(dump_json(d)).error, "machine.emulated: must be true or false or null");
}

// Of two runs the limits come from the median, not from the faster run.
TEST(Report, LimitsFromTheMedianOfTheRuns) {
  // The median of two runs is their mean, (20000 + 22000) / 2 = 21000. The last limit is then
  // 410.13 s, where the faster run alone would give 390.60 s, so the final check can tell the two
  // apart.
  const Report r = sample_report("two", {20000, 22000});
  EXPECT_EQ(r.summary.median, 21000);
  const CheckedReport back = check_report(dump_json(report_json(r)));
  ASSERT_TRUE(back.report.has_value()) << back.error;
  // The size is asserted before the loop, which indexes seven limits without asking again.
  ASSERT_EQ(back.report->limits.size(), 7u);
  for (std::size_t i = 0; i < 7; i++)
    EXPECT_EQ(back.report->limits[i].seconds, limits_for(21000)[i].seconds) << i;
  EXPECT_NE(back.report->limits.back().seconds, limits_for(20000).back().seconds);
}

// A measured memory latency with the blocks kovel measures.
json latency(double cache_ns, double table_ns, double main_ns) {
  // Only the three latencies vary. The table's and the main block's sizes must be exactly those
  // the reader expects, so they change together with it and with the messages that quote them. The
  // latencies may fall a little from step to step: 170 after 200 is accepted, 150 after 200 is
  // refused. In latency(150, 121, 97.6) each step keeps about 0.81 of the one before, but the last
  // is only 0.65 of the first, which is why the ends are compared too.
  return {{"cache_ns", cache_ns},      {"table_ns", table_ns},       {"main_ns", main_ns},
          {"cache_bytes", 16384}, {"table_bytes", 66448552}, {"main_bytes", 265794208},
          {"others_busy", 0.01}};
}

// Every case breaks its own copy of one good report and gives a piece of the message expected.
// Where an edit causes several faults, the piece also fixes which is named, so the order of the
// reader's checks matters here. The edits after the cases go right up to the limits and must be
// accepted, which keeps a stricter rule from refusing honest reports unnoticed.
TEST(Report, BrokenReportsAreNamedWithTheirFault) {
  // Many messages below follow from these three runs. Sorted they are 20000, 21000 and 22000: the
  // median is 21000 and the interval runs from 20000 to 22000. Its coverage is 0.75, as the chance
  // that all three runs fall on one side of the true median is 2 x (1/2)^3 = 0.25. The precision
  // 0.0476 is 1000 / 21000. Changing a run here means working out those figures again.
  const json good = json::parse(dump_json(report_json(sample_report("node-a", {21000, 20000, 22000}))));
  const struct {
    const char* name;
    std::function<void(json&)> breakit;
    std::string error;
  } cases[] = {
      {"a list", [](json& j) { j = json::array(); }, "must be a JSON object"},
      {"other format", [](json& j) { j["format"] = "hyperfine"; }, "format: \"hyperfine\" is not"},
      {"newer version", [](json& j) { j["version"] = REPORT_VERSION + 1; },
       "version: format version " + std::to_string(REPORT_VERSION + 1) + " is newer than this kovel reads (" +
           std::to_string(REPORT_VERSION) + ")"},
      {"version zero", [](json& j) { j["version"] = 0; }, "version: 0 is out of range"},
      {"no label", [](json& j) { j.erase("label"); }, "label: missing"},
      {"no runs", [](json& j) { j.erase("runs"); }, "runs: missing"},
      {"empty runs", [](json& j) { j["runs"] = json::array(); }, "runs: holds no run"},
      {"more runs than calibrate makes",
       [](json& j) {
         // A thousand copies join the three runs already there, hence the 1,003 in the message.
         // The summary no longer fits so many runs either, but the count is the fault to be named.
         for (int i = 0; i < 1000; i++) j["runs"].push_back(j["runs"][0]);
       },
       "runs: holds 1,003 runs; calibrate makes 1,000 at most"},
      {"msecs text", [](json& j) { j["runs"][1]["msecs"] = "20000"; },
       "runs[1].msecs: must be a whole number"},
      {"msecs zero", [](json& j) { j["runs"][0]["msecs"] = 0; }, "runs[0].msecs: 0 is out of range"},
      // Faster than any machine can do the work: at most 2 billion calls a
      // second, 85 ms for the benchmark's; a run of 84 ms was not measured.
      {"a run faster than any machine", [](json& j) { j["runs"][0]["msecs"] = 84, j["runs"][0]["wall_ms"] = 84; },
       "runs[0].msecs: 84 ms for the benchmark's 169,704,432 search calls is faster than any machine can make them "
       "(at most 2,000,000,000 calls a second: 85 ms)"},
      {"cpu model number", [](json& j) { j["machine"]["cpu_model"] = 5; },
       "machine.cpu_model: must be a string or null"},
      {"no machine fact", [](json& j) { j["machine"].erase("transparent_hugepages"); },
       "machine.transparent_hugepages: missing"},
      {"load of two", [](json& j) { j["machine"]["load_average"] = {1, 2}; },
       "machine.load_average: must hold three numbers"},
      {"optimised text", [](json& j) { j["build"]["optimised"] = "yes"; },
       "build.optimised: must be true or false"},
      {"other work", [](json& j) { j["work"]["calls"] = 169704431; }, "work.calls: is not the benchmark's"},
      {"median off", [](json& j) { j["summary"]["median"] = 21001; },
       "summary.median: 21001 does not match the runs (21000)"},
      {"spread off", [](json& j) { j["summary"]["spread"] = 1.0; }, "summary.spread:"},
      {"speed off", [](json& j) { j["summary"]["calls_per_second"] = 9e6; },
       "summary.calls_per_second:"},
      {"limit off", [](json& j) { j["limits"][6]["seconds"] = 410.0; },
       "limits[6].seconds: 410.0 does not match the median (410.13)"},
      {"limit a cent off", [](json& j) { j["limits"][6]["seconds"] = 410.12; },
       "limits[6].seconds: 410.12 does not match the median (410.13)"},
      {"load of a string", [](json& j) { j["machine"]["load_average"] = {1, "2", 3}; },
       "machine.load_average: must hold three numbers"},
      {"median beyond 64 bits", [](json& j) { j["summary"]["median"] = 18446744073709551615u; },
       "summary.median: 18446744073709551615 is out of range (1 to 2147483647)"},
      {"six limits", [](json& j) { j["limits"].erase(6); }, "limits: must hold 7 limits"},
      {"nurses swapped", [](json& j) { std::swap(j["limits"][0], j["limits"][1]); },
       "limits[0].nurses: 40 where 30 belongs"},
      {"warning without code", [](json& j) { j["warnings"] = {{{"message", "m"}}}; },
       "warnings[0].code: missing"},
      {"load of four", [](json& j) { j["machine"]["load_average"] = {1, 2, 3, 4}; },
       "machine.load_average: must hold three numbers"},
      {"msecs beyond 32 bits", [](json& j) { j["runs"][0]["msecs"] = 2147483648; },
       "runs[0].msecs: 2147483648 is out of range (1 to 2147483647)"},
      {"other stores", [](json& j) { j["work"]["stores"] = 72936945; }, "work.stores: is not the benchmark's"},
      // Edits that physics or the build itself contradicts.
      {"runs inflated", [](json& j) { j["runs"][0]["wall_ms"] = 14000; },
       "runs[0].msecs: 21000 ms of CPU time in 14000 ms of wall time"},
      {"CPU past the rounding", [](json& j) { j["runs"][2]["wall_ms"] = 21760; },
       "runs[2].msecs: 22000 ms of CPU time in 21760 ms"},
      {"no wall time", [](json& j) { j["runs"][1]["wall_ms"] = 0; }, "runs[1].wall_ms: 0 is out of range"},
      {"a debug build called optimised",
       [](json& j) {
         // The whole build is replaced, so it has to name the present kovel, or the version would
         // be refused for the format. The flags contradict "sanitizers" as well, yet the claim of
         // being optimised is the one expected in the message.
         j["build"] = {{"kovel_version", build_facts().kovel_version}, {"compiler", "GCC"}, {"build_type", "Debug"},
                       {"flags", "-O0 -g -fsanitize=address"}, {"optimised", true}, {"sanitizers", false}};
       },
       "build.optimised: is true, but the flags \"-O0 -g -fsanitize=address\" optimise nothing"},
      {"no -O called optimised", [](json& j) { j["build"]["flags"] = "-g"; }, "build.optimised: is true"},
      {"sanitizers denied",
       [](json& j) { j["build"]["flags"] = "-O2 -fsanitize=address,undefined"; },
       "build.sanitizers: is false, but the flags"},
      {"huge pages capitalised", [](json& j) { j["machine"]["transparent_hugepages"] = "Always"; },
       "machine.transparent_hugepages: \"Always\" is not one of always, madvise and never"},
      {"huge pages unparsed",
       [](json& j) { j["machine"]["transparent_hugepages"] = "[always] madvise never"; },
       "machine.transparent_hugepages: \"[always] madvise never\" is not one of"},
      {"governor capitalised", [](json& j) { j["machine"]["cpu_governor"] = "Powersave"; },
       "machine.cpu_governor: \"Powersave\" is not a governor's name"},
      {"no memory", [](json& j) { j["machine"]["memory_bytes"] = 0; },
       "machine.memory_bytes: 0 is out of range (1 to"},
      {"negative load", [](json& j) { j["machine"]["load_average"] = {-1, 0, 0}; },
       "machine.load_average: must hold three numbers of 0 or more"},
      {"started yesterday", [](json& j) { j["started"] = "yesterday"; },
       "started: \"yesterday\" is not a UTC time such as 2026-12-15T09:32:30Z"},
      {"started on no day", [](json& j) { j["started"] = "2026-02-30T09:32:30Z"; }, "started: "},
      {"started in local time", [](json& j) { j["started"] = "2026-12-15T09:32:30+01:00"; }, "started: "},
      // The median's interval and the limits of its ends, against the runs.
      {"interval moved", [](json& j) { j["summary"]["interval"]["low"] = 20500; },
       "summary.interval.low: 20500 does not match the runs (20000)"},
      {"coverage raised", [](json& j) { j["summary"]["interval"]["coverage"] = 0.95; },
       "summary.interval.coverage: 0.95 does not match the runs (0.75)"},
      {"a widening three runs cannot give", [](json& j) { j["summary"]["interval"]["widened"] = 1.5; },
       "summary.interval.widened: 1.5 does not match the runs (1)"},
      {"neighbours of three runs", [](json& j) { j["summary"]["interval"]["neighbour_correlation"] = 0.5; },
       "summary.interval.neighbour_correlation: 0.5 does not match the runs (null)"},
      {"precision claimed", [](json& j) { j["summary"]["precision"] = 0.01; },
       "summary.precision: 0.01 does not match the runs (0.0476"},
      {"limit's low end off", [](json& j) { j["limits"][6]["low"] = 400.0; },
       "limits[6].low: 400.0 does not match the interval's low end (390.60)"},
      {"no interval", [](json& j) { j["summary"].erase("interval"); }, "summary.interval: missing"},
      {"no limit's high end", [](json& j) { j["limits"][2].erase("high"); }, "limits[2].high: missing"},
      {"sibling share above 1", [](json& j) { j["runs"][0]["sibling_busy"] = 1.5; },
       "runs[0].sibling_busy: 1.5 is out of range (0 to 1)"},
      {"others' share above 1", [](json& j) { j["runs"][2]["others_busy"] = 1.5; },
       "runs[2].others_busy: 1.5 is out of range (0 to 1)"},
      // calibrate writes every field of its version, null where unknown: a
      // field taken out would hide the warning it feeds.
      {"others_busy taken out", [](json& j) { j["runs"][1].erase("others_busy"); }, "runs[1].others_busy: missing"},
      {"throttle_events taken out", [](json& j) { j["runs"][0].erase("throttle_events"); },
       "runs[0].throttle_events: missing"},
      {"cpus taken out", [](json& j) { j["runs"][2].erase("cpus"); }, "runs[2].cpus: missing"},
      {"sibling_busy taken out", [](json& j) { j["runs"][0].erase("sibling_busy"); }, "runs[0].sibling_busy: missing"},
      {"memory_latency taken out", [](json& j) { j["machine"].erase("memory_latency"); },
       "machine.memory_latency: missing"},
      {"emulated taken out", [](json& j) { j["machine"].erase("emulated"); }, "machine.emulated: missing"},
      {"cpu_kinds taken out of version 2", [](json& j) { written_as(j, 2), j["machine"].erase("cpu_kinds"); },
       "machine.cpu_kinds: missing"},
      // Facts that cannot be true together.
      {"the table faster than the cache", [](json& j) { j["machine"]["memory_latency"] = latency(250, 10, 3); },
       "machine.memory_latency.table_ns: 10 ns is far below cache_ns (250 ns)"},
      {"main memory faster than the table", [](json& j) { j["machine"]["memory_latency"] = latency(2, 200, 150); },
       "machine.memory_latency.main_ns: 150 ns is far below table_ns (200 ns)"},
      {"another table block",
       [](json& j) { j["machine"]["memory_latency"] = latency(2, 200, 250), j["machine"]["memory_latency"]["table_bytes"] = 1000; },
       "machine.memory_latency.table_bytes: 1000 is not the block kovel measures (66448552)"},
      {"a main block of one byte",
       [](json& j) { j["machine"]["memory_latency"] = latency(2, 200, 250), j["machine"]["memory_latency"]["main_bytes"] = 1; },
       "machine.memory_latency.main_bytes: 1 is not the block kovel measures (265794208)"},
      {"a CPU the machine lacks", [](json& j) { j["machine"]["online_cpus"] = {0, 1}, j["runs"][0]["cpus"] = {0, 2}; },
       "runs[0].cpus: names CPU 2, which is not online (0-1)"},
      {"a CPU twice", [](json& j) { j["runs"][1]["cpus"] = {1, 1}; }, "runs[1].cpus: must list each CPU once, in order"},
      {"CPUs out of order", [](json& j) { j["runs"][1]["affinity"] = {1, 0}; },
       "runs[1].affinity: must list each CPU once, in order"},
      {"seen outside its affinity", [](json& j) { j["runs"][2]["affinity"] = {0}, j["runs"][2]["cpus"] = {0, 1}; },
       "runs[2].cpus: names CPU 1, outside the run's affinity"},
      {"a kind that lists a CPU twice",
       [](json& j) { j["machine"]["cpu_kinds"] = {{{"cpus", {0, 1}}, {"capacity", 1024}}, {{"cpus", {1}}, {"capacity", 512}}}; },
       "machine.cpu_kinds: lists CPU 1 twice"},
      {"a kind of CPUs the machine lacks",
       [](json& j) {
         // Two online CPUs, to agree with logical_cpus, so that CPU 5 in the second kind is the
         // only fault left.
         j["machine"]["online_cpus"] = {0, 1};
         j["machine"]["cpu_kinds"] = {{{"cpus", {0}}, {"capacity", 1024}}, {{"cpus", {5}}, {"capacity", 512}}};
       },
       "machine.cpu_kinds: names CPU 5, which is not online (0-1)"},
      {"huge pages beyond the memory", [](json& j) { j["machine"]["memory_bytes"] = 1000, j["runs"][0]["huge_page_bytes"] = 2097152; },
       "runs[0].huge_page_bytes: 2097152 is more than the machine's memory (1000 bytes)"},
      {"huge pages where they are off",
       [](json& j) { j["machine"]["transparent_hugepages"] = "never", j["runs"][1]["huge_page_bytes"] = 2097152; },
       "runs[1].huge_page_bytes: 2097152 bytes on huge pages, but the machine's transparent huge pages are \"never\""},
      {"a clock no CPU reaches", [](json& j) { j["runs"][0]["mhz"] = 20000; }, "runs[0].mhz: 20000 is out of range (0.001 to 10000)"},
      {"a stated code that reads as the verdict", [](json& j) { j["warnings"] = {{{"code", "stable"}, {"message", "m"}}}; },
       "warnings[0].code: \"stable\" is not a warning code"},
      {"an empty stated code", [](json& j) { j["warnings"] = {{{"code", ""}, {"message", "m"}}}; },
       "warnings[0].code: \"\" is not a warning code"},
      {"a stated code in capitals", [](json& j) { j["warnings"] = {{{"code", "Too-Few-Runs"}, {"message", "m"}}}; },
       "warnings[0].code: \"Too-Few-Runs\" is not a warning code"},
      {"a stated code with a doubled -", [](json& j) { j["warnings"] = {{{"code", "too--few-runs"}, {"message", "m"}}}; },
       "warnings[0].code: \"too--few-runs\" is not a warning code"},
      {"an affinity the machine lacks",
       [](json& j) { j["machine"]["online_cpus"] = {0, 1}, j["runs"][1]["affinity"] = {0, 3}; },
       "runs[1].affinity: names CPU 3, which is not online (0-1)"},
      // The online CPUs: as many as the count, each once, in order, and a
      // run on none but them.
      {"fewer online CPUs than the count", [](json& j) { j["machine"]["online_cpus"] = {0}; },
       "machine.online_cpus: lists 1 CPU, but logical_cpus is 2"},
      {"online CPUs out of order", [](json& j) { j["machine"]["online_cpus"] = {1, 0}; },
       "machine.online_cpus: must list each CPU once, in order"},
      {"a run on an offline CPU", [](json& j) { j["machine"]["online_cpus"] = {0, 2}, j["runs"][0]["cpus"] = {1}; },
       "runs[0].cpus: names CPU 1, which is not online (0,2)"},
      // The interval's ends as text, or taken out: named, not a crash.
      {"the interval's low end as text", [](json& j) { j["summary"]["interval"]["low"] = "20000"; },
       "summary.interval.low: must be a whole number"},
      {"the interval's low end taken out", [](json& j) { j["summary"]["interval"].erase("low"); },
       "summary.interval.low: missing"},
      // Shares of other CPUs and threads that one CPU does not have; steal
      // beyond all the CPUs' time; ends of the latencies out of order though
      // each step is within the margin.
      {"another thread's load on one CPU",
       [](json& j) { j["machine"]["logical_cpus"] = 1, j["runs"][0]["cpus"] = {0}, j["runs"][0]["sibling_busy"] = 0.9; },
       "runs[0].sibling_busy: 0.9, but the machine has one logical CPU: there is no other CPU or thread"},
      {"other CPUs' load on one CPU",
       [](json& j) { j["machine"]["logical_cpus"] = 1, j["runs"][0]["cpus"] = {0}, j["runs"][0]["others_busy"] = 0.9; },
       "runs[0].others_busy: 0.9, but the machine has one logical CPU"},
      {"a memory probe faster than any memory", [](json& j) { j["runs"][0]["memory_before_ns"] = 0.4; },
       "runs[0].memory_before_ns: 0.4 is out of range (0.5 to 1000000)"},
      {"a memory probe far below the cache's latency",
       [](json& j) { j["machine"]["memory_latency"] = latency(2.4, 182.7, 240.4), j["runs"][1]["memory_after_ns"] = 1.9; },
       "runs[1].memory_after_ns: 1.9 ns is far below the cache's latency (2.4 ns): a block of the table's size is "
       "never served faster than the cache"},
      {"a stall longer than the run", [](json& j) { j["runs"][0]["cpu_pressure_ms"] = 21021; },
       "runs[0].cpu_pressure_ms: 21,021 ms stalled in a run of 21,000 ms: more than the whole run"},
      {"a wait for the CPU beside the CPU time longer than the run", [](json& j) { j["runs"][0]["cpu_wait_ms"] = 231; },
       "runs[0].cpu_wait_ms: 231 ms waiting for its CPU and 21,000 ms of CPU time in 21,000 ms of wall time: more than "
       "the whole run"},
      {"steal beyond all CPUs' time", [](json& j) { j["runs"][0]["steal_ms"] = 1000000000; },
       "runs[0].steal_ms: 1,000,000,000 ms stolen in 21,000 ms on 2 logical CPUs: more than all their time"},
      {"main memory faster than the cache", [](json& j) { j["machine"]["memory_latency"] = latency(150, 121, 97.6); },
       "machine.memory_latency.main_ns: 97.6 ns is far below cache_ns (150 ns)"},
  };
  // What rounding and honest builds give is accepted.
  for (const auto& fine : std::vector<std::function<void(json&)>>{
           // The fastest any machine could be.
           [](json& j) {
             // The bound is 169,704,432 calls at 2,000,000,000 a second, or 84.85 ms, which makes
             // 85 the smallest whole number of milliseconds allowed. The wall time goes down with
             // the CPU time to keep the runs plausible.
             for (json& run : j["runs"]) run["msecs"] = 85, run["wall_ms"] = 85;
             // The summary and the limits are checked against the runs, so both are taken from a
             // sample report with these same three times instead of being worked out by hand.
             j["summary"] = json::parse(dump_json(report_json(sample_report("n", {85, 85, 85}))))["summary"];
             j["limits"] = json::parse(dump_json(report_json(sample_report("n", {85, 85, 85}))))["limits"];
           },
           // A machine with CPU 1 offline, the run kept on the others.
           [](json& j) {
             // Two CPUs, as logical_cpus says, but numbered 0 and 2. A CPU's number may thus reach
             // the count, and only the list decides whether it is online. Every run is moved,
             // since one still on CPU 1 would be refused.
             j["machine"]["online_cpus"] = {0, 2};
             for (json& run : j["runs"]) run["affinity"] = {0, 2}, run["cpus"] = {2};
           },
           // An honest older report of such a machine, which has no list
           // of the online CPUs: CPU 7 of 7 logical CPUs (CPU 3 offline).
           [](json& j) {
             // The version is lowered first, because this case rests on a format that has no list
             // of online CPUs. Without that list the number 7 is accepted although only seven CPUs
             // are counted.
             written_as(j, 3), j["machine"]["logical_cpus"] = 7, j["runs"][0]["cpus"] = {7};
           },
           // The refusals' own edges: the fastest memory a probe may read,
           // a walk a quarter faster than the cache, a stall of the whole
           // run and its allowance.
           [](json& j) { j["runs"][0]["memory_before_ns"] = 0.5; },
           [](json& j) { j["machine"]["memory_latency"] = latency(2.5, 182.7, 240.4), j["runs"][1]["memory_after_ns"] = 2.0; },
           [](json& j) { j["runs"][0]["cpu_pressure_ms"] = 21020; },
           [](json& j) { j["runs"][0]["cpu_wait_ms"] = 230; },  // within 20 ms and 1 % of the wall time
           // Steal is bounded by all the CPUs' time, not one CPU's.
           [](json& j) { j["runs"][0]["steal_ms"] = 40000; },
           [](json& j) { j["runs"][2]["wall_ms"] = 21780; },  // 22000 within 20 ms and 1 %
           [](json& j) { j["build"]["flags"] = "-O2 -g -DNDEBUG"; },
           [](json& j) { j["build"]["flags"] = "unknown"; },
           [](json& j) { j["machine"]["cpu_governor"] = "schedutil"; },
           [](json& j) { j["started"] = "2028-02-29T23:59:60Z"; },
           // Latencies that a cache serves alike may come out in either
           // order by a little; a run kept on its CPUs and seen on them.
           [](json& j) { j["machine"]["memory_latency"] = latency(2, 200, 170); },
           [](json& j) { j["runs"][0]["affinity"] = {0, 1}, j["runs"][0]["cpus"] = {1}; },
           [](json& j) { j["machine"]["transparent_hugepages"] = "never", j["runs"][0]["huge_page_bytes"] = 0; },
           [](json& j) { j["warnings"] = {{{"code", "made-up"}, {"message", "m"}}}; },
           // Version 2 on Windows listed a run's two readings as read.
           [](json& j) { written_as(j, 2), j["runs"][0]["cpus"] = {1, 0}; }}) {
    // A fresh copy for each edit, so that they do not add up. The allowances they try can be
    // worked out. CPU time may pass the wall time by 20 ms and 1 %: 21780 + 20 + 217.8 is above
    // 22000, while 21760 + 20 + 217.6 falls just short of it. A wait of 230 ms beside 21000 ms of
    // CPU time uses the allowance of 20 + 210 exactly. Steal of 40000 ms is below the 42000 ms
    // that two CPUs have in that run.
    json edited = good;
    fine(edited);
    EXPECT_TRUE(check_report(edited.dump()).report.has_value()) << check_report(edited.dump()).error;
  }
  // The unbroken report must pass, or the refusals below could all come from a fault in the sample
  // and would prove nothing. It went through the plain json type, which sorts its keys, so this
  // also shows that the reader does not depend on their order.
  ASSERT_TRUE(check_report(good.dump()).report.has_value());
  // As many runs as a report may hold are read; one more is refused.
  const std::string most = dump_json(report_json(sample_report("n", std::vector<std::int32_t>(MAX_RUNS, 20000))));
  EXPECT_TRUE(check_report(most).report.has_value()) << check_report(most).error;
  json over = json::parse(most);
  // One run above the limit, to find a comparison that is off by one. The message spells out 1,001
  // and 1,000, so it must be changed along with MAX_RUNS.
  over["runs"].push_back(over["runs"][0]);
  EXPECT_EQ(check_report(over.dump()).error, "runs: holds 1,001 runs; calibrate makes 1,000 at most");
  EXPECT_FALSE(check_report(over.dump()).report.has_value());
  json zero = good;
  zero["version"] = 0;
  // The whole message is compared here, with its upper end, the largest signed 64-bit number. The
  // range only keeps out zero and less; a version that is merely too new gets the message of its
  // own seen among the cases.
  EXPECT_EQ(check_report(zero.dump()).error, "version: 0 is out of range (1 to 9223372036854775807)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json broken = good;
    c.breakit(broken);
    const CheckedReport r = check_report(broken.dump());
    EXPECT_FALSE(r.report.has_value());
    // A search within the message, since many cases give only its beginning. An empty expected
    // text would be found in any message, so each case needs one that is not empty.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
  // Four ways to be no JSON document at all: nothing, bare words, an object that breaks off, and a
  // complete object with more after it. All must be refused as text, before any field is looked
  // at.
  for (const char* text : {"", "not json", "{\"format\":", "{} trailing"}) {
    const CheckedReport r = check_report(text);
    EXPECT_FALSE(r.report.has_value());
    EXPECT_TRUE(r.error.starts_with("not JSON")) << r.error;
  }
}

// Reports broken in their text, where the document itself would hide the
// fault: numbers beyond a double, keys twice, bytes after the end, nesting.
TEST(Report, HostileTextIsRefusedAndNamed) {
  // The edits below search this text for exact pieces, so they depend on these runs and on
  // dump_json writing no space after a colon. The median is 21000 and the spread is 21100 / 20800
  // = 1.0144230769230769. The first run has the median's time, which is why a replaced
  // "msecs":21000 is found in runs[0].
  const std::string good =
      dump_json(report_json(sample_report("node-a", {21000, 20800, 21100, 21000, 20800, 21100})));
  ASSERT_TRUE(check_report(good).report.has_value());
  // The good text with `from` replaced by `to` at its first place.
  const auto edit = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    // Only the first match is changed, so a piece that occurs in several runs alters runs[0]
    // alone.
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // A piece that is not found leaves the text as it was, because replace would throw at npos.
    // The expectation before this line has then already failed and named the piece.
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  // Four hundred digits are beyond the largest double, which has 309 before its point. The message
  // shows the first 64 and then dots, so a long number cannot flood it.
  const std::string digits400(400, '7');
  // Numbers are quoted as the text has them, so 1.0200 keeps its zeros, and 2.10e4 is no whole
  // number though its value is 21000. Bytes are counted from 1: a NUL after the end stands at size
  // + 1, and the brace after a newline at size + 2. The NUL's string is built with its length, or
  // it would end before its first byte. In the nested case the document is level 1 and the
  // warnings' list level 2, so the fifteenth [0] is level 17, the first beyond 16.
  const struct {
    const char* name;
    std::string text, error;
  } cases[] = {
      {"1e400 in an unknown field", edit("{\"$schema\"", "{\"extra\":1e400,\"$schema\""),
       "extra: 1e400 is beyond the range of a number"},
      {"-1e309 in a run", edit("\"msecs\":21000", "\"msecs\":-1e309"),
       "runs[0].msecs: -1e309 is beyond the range of a number"},
      {"400 digits", edit("\"median\":21000", "\"median\":" + digits400),
       "summary.median: " + std::string(64, '7') + "... is beyond the range of a number"},
      {"a clock as written", edit("\"mhz\":null", "\"mhz\":1e9"), "runs[0].mhz: 1e9 is out of range (0.001 to 10000)"},
      {"a number as written", edit("\"median\":21000", "\"median\":2.10e4"),
       "summary.median: must be a whole number"},
      {"spread as written", edit("\"spread\":1.0144230769230769", "\"spread\":1.0200"),
       "summary.spread: 1.0200 does not match the runs (1.0144230769230769)"},
      {"median out of range as written", edit("\"median\":21000", "\"median\":99999999999999999999"),
       "summary.median: 99999999999999999999 is out of range (1 to 2147483647)"},
      {"a key twice", edit("{\"$schema\"", "{\"label\":\"fast\",\"$schema\""),
       "label: the key appears twice in one object"},
      {"a nested key twice", edit("\"os\":null", "\"os\":null,\"os\":\"x\""),
       "machine.os: the key appears twice in one object"},
      {"a key twice in a run", edit("\"msecs\":21000", "\"msecs\":21000,\"msecs\":1"),
       "runs[0].msecs: the key appears twice in one object"},
      {"NUL and garbage after the end", good + std::string("\0garbage", 8),
       "not JSON at byte " + std::to_string(good.size() + 1) + ": a NUL byte"},
      {"bytes after the end", good + "\n{}",
       "not JSON at byte " + std::to_string(good.size() + 2) + ": more after the end of the document"},
      {"cut short", good.substr(0, 40), "not JSON at byte 41: syntax error while parsing"},
      {"nested deep", edit("\"warnings\":[]", "\"warnings\":" + std::string(100, '[') + std::string(100, ']')),
       "warnings[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: nested deeper than any report (16 levels)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text goes to the reader as it stands. Passing it through a json value first, as the
    // cases of the test before do, would keep only one of two equal keys and lose the spelling of
    // the numbers.
    const CheckedReport r = check_report(c.text);
    EXPECT_FALSE(r.report.has_value());
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
}

}  // namespace
