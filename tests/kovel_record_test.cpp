// A solver's run record written and read back by its descriptors: what was
// written reads back, a word kovel never writes and a figure beyond its
// field's range are refused with the field named, and no figure a reader
// lets through makes show or check-run fail.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "kovel/render/run_text.h"
#include "kovel/report/solver_run.h"
#include "kovel/report/solver_run_check.h"
#include "kovel/report/solver_run_schema.h"
#include "kovel/report/figures.h"
#include "kovel/report/receipt.h"
#include "kovel/report/write.h"
#include "reportsamples.h"

namespace {

using nlohmann::json;

// Sixty-four hexadecimal letters, the shape the reader asks of a SHA-256; a word such as "mine" is
// refused. The records, the grants and the sample files share this one value, so digests agree
// unless a row puts in 64 of another letter.
const std::string DIGEST(64, 'a');

// A record with every field set, none of them null.
SolverRun sample_run() {
  // The values have to agree with one another as well as lie in range, because the reader refuses
  // a record whose figures contradict each other. Change one here and the tests that start from
  // this sample may fail at a field they do not mean to test.
  SolverRun r;
  r.command = {"./solver", "in.txt"};
  r.files = {{"in.txt", DIGEST}};
  // A limit taken from a report must also name its nurses; with nurses null the reader refuses the
  // record.
  r.limit.source = LimitSource::Report;
  r.limit.report_file = "me.json";
  r.limit.report_sha256 = DIGEST;
  r.limit.report_label = "node-7";
  r.limit.report_started = "2026-12-14T10:00:00Z";
  r.limit.nurses = 120;
  r.limit.cpu = 410.13;
  r.limit.cpu_low = 400.5;
  r.limit.cpu_high = 420.25;
  r.limit.wall = 500;
  r.limit.memory = std::uint64_t{4} << 30;
  r.limit.grace = 1.5;
  r.machine = quiet_machine();
  r.mismatches = {"calibrated 31 days before the run"};
  r.forced = true;
  r.started = "2026-12-15T10:00:00Z";
  // Seven minutes after the start, 420 s, which leaves room for the wall time of 410.75 s. With an
  // end only 60 s after the start the record is refused at used.wall_s.
  r.ended = "2026-12-15T10:07:00Z";
  r.counting = Counting::CgroupV1;
  r.counting_note = "no v2 cgroup";
  // User and system time make 405.75 s of CPU together. The stop at 405.0 s has to lie at or below
  // that sum, and the lines' CPU times below must fit under it too.
  r.used.user = 400.25;
  r.used.system = 5.5;
  r.used.wall = 410.75;
  r.used.cpu_at_stop = 405.0;
  r.used.wall_at_stop = 405.5;
  r.used.peak_memory = std::uint64_t{1} << 30;
  r.used.watcher_cpu = 0.5;
  r.end.how = Ending::Signalled;
  r.end.status = 3;
  r.end.signal = 15;
  r.end.exit_code = 7;
  // A stop needs its time: this cause goes with cpu_at_stop above, and a record that states the
  // stop with a null time is refused.
  r.end.stopped_by = StopCause::CpuLimit;
  r.end.killed = true;
  r.end.left_behind = 2;
  r.end.output_lost = true;
  r.output.stdout_sha256 = r.output.stderr_sha256 = DIGEST;
  r.output.stdout_bytes = 12;
  r.output.stderr_bytes = 0;
  r.used.memory_held = true;
  r.end.terminal_stops = 1;
  r.end.terminal_stopped = 4.5;
  r.output.stderr_lost = true;
  r.output.terminal = true;
  r.counting_misses = CountingMisses::LeavingTheCgroup;
  r.checked_by = Counting::TaskClock;
  r.checked_more = 0.25;
  r.load = {{5, 0.125}};
  // Each pair is CPU seconds, then wall seconds. The pairs must not go back in time: a second line
  // at 1 s after the first at 1.5 s is refused.
  r.lines = {{1.5, 1.75}, {300.25, 305.5}};
  r.lines_untimed = 4;
  r.error_lines = {{2.5, 2.75}};
  r.error_lines_untimed = 1;
  // One letter for each timed line, o for standard output and e for standard error. The two o's
  // match the two entries of lines and the single e the one entry of error_lines; other counts are
  // refused.
  r.line_streams = "oeo";
  return r;
}

// A refusal is recorded as a test failure with the reader's own words, and an empty record is
// returned so that the caller's comparison can still run instead of throwing on the wrong
// alternative.
SolverRun read_back(const std::string& text) {
  const auto read = read_solver_run(text);
  if (const std::string* problem = std::get_if<std::string>(&read)) ADD_FAILURE() << *problem;
  return std::holds_alternative<SolverRun>(read) ? std::get<SolverRun>(read) : SolverRun{};
}

// What the reader says of a record, "" where it reads it.
std::string refusal(const json& record) {
  // Goes through the dumped text, so the parser and the reader's checks both run on the edited
  // JSON. An empty result means the record was read, which the tests compare against "".
  const auto read = read_solver_run(record.dump());
  return std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "";
}

// The report with a warning its runs imply left out, as an edit leaves it.
const Report& edited_report(const Report& report) {
  // Static because the caller puts the address of the result in a grant that is used after this
  // function returns. Each call fills the same object again, so two results cannot be held side by
  // side.
  static Report edited;
  // Runs that swing between 20000 and 30000 imply a warning, and clearing the list then makes the
  // report contradict its own runs. The machine is copied from the caller's report so that the two
  // describe the same one.
  edited = sample_report("node-7", {20000, 30000, 20000, 30000, 20000, 30000});
  edited.machine = report.machine;
  edited.warnings.clear();
  return edited;
}

// Built through the writer, so the tests edit the very layout kovel writes. Each call gives a
// fresh value, which a case may change without touching the next one.
json sample_json() { return json::parse(dump_json(solver_run_json(sample_run()))); }

TEST(Record, ReadsBackWhatWasWritten) {
  const SolverRun r = sample_run();
  // The machine keeps only the facts the record describes.
  SolverRun expected = r;
  // The machine is emptied and then refilled field by field from the record's own descriptors.
  // Comparing with the whole of r.machine would demand facts that the record does not carry.
  expected.machine = {};
  for (const auto& e : record_fields::machine::ALL)
    std::visit(
        [&](const auto& slot) {
          // The slots are of several types, and not each is a pointer to a member of the machine.
          // The requires test drops at compile time those that cannot be applied to it, where a
          // plain assignment would not compile.
          if constexpr (requires { expected.machine.*slot = r.machine.*slot; }) expected.machine.*slot = r.machine.*slot;
        },
        e.slot);
  EXPECT_EQ(read_back(dump_json(solver_run_json(r))), expected);
  // The opposite end from the full sample: what is not set here must come back unset. The fields
  // given are ones the reader insists on: a command of at least one word, times in UTC form and a
  // limit above 0.
  SolverRun bare;
  bare.command = {"true"};
  bare.started = bare.ended = "2026-12-15T10:00:00Z";
  bare.limit.cpu = 5;
  EXPECT_EQ(read_back(dump_json(solver_run_json(bare))), bare);
}

// A record of version 1 is read by its own fields: without the output's
// digests, its machine section whole as a report's, and its files' digest
// in words where none was taken; a field of version 2 in it is refused.
TEST(Record, AnOlderVersionReadsByItsOwnFields) {
  // Starts from today's record and takes away what version 1 did not have. Changing the version
  // number alone would leave fields that the reader refuses by name, as the case with "output"
  // shows.
  json v1 = sample_json();
  v1["version"] = 1;
  v1.erase("output");
  v1["used"].erase("wall_at_stop_s");
  for (const char* field : {"accounting_misses", "accounting_checked_by", "accounting_checked_more_s", "error_lines",
                            "error_lines_untimed", "line_streams"})
    v1.erase(field);
  v1["used"].erase("memory_held");
  v1["end"].erase("terminal_stops");
  v1["end"].erase("terminal_stopped_s");
  // Accepted here because version 1 holds the machine section as a report does; the same field in
  // a version 2 record is refused further down.
  v1["machine"]["online_cpus"] = {0, 1};
  v1["machine"]["memory_latency"] = nullptr;
  v1["files"][0]["sha256"] = "not taken: larger than 1 GiB";
  EXPECT_EQ(refusal(v1), "");
  EXPECT_EQ(read_back(v1.dump()).version, 1);
  json wrong = v1;
  wrong["output"] = sample_json()["output"];
  EXPECT_EQ(refusal(wrong), "output: is not a field of version 1 (it came with version 2)");
  // The same two liberties, a fact of the machine beyond the record's own and words in place of a
  // digest, are now tried one at a time in the current version, and each must be refused.
  json v2 = sample_json();
  v2["machine"]["online_cpus"] = {0, 1};
  EXPECT_EQ(refusal(v2), "machine.online_cpus: is not a field of a run record");
  v2 = sample_json();
  v2["files"][0]["sha256"] = "not taken: larger than 1 GiB";
  // rfind with position 0 can match only at the start, so this asks whether the message begins
  // with the text, whatever follows it. The tests below use the same form.
  EXPECT_EQ(refusal(v2).rfind("files[0].sha256: \"not taken", 0), 0u) << refusal(v2);
}

// Each word of each table reads back as its value; any other is refused,
// naming the field and the words kovel writes.
TEST(Record, EveryWordAndNoOther) {
  // An empty section stands for the top level of the record. The words come from the tables
  // themselves, so a word added to one of them is tried here without a change to the test.
  const struct {
    const char* section;
    const char* key;
    std::span<const char* const> words;
    const char* other;
  } tables[] = {
      {"limit", "source", LIMIT_SOURCE_WORDS, "luck"},
      {"", "accounting", COUNTING_WORDS, "magic"},
      {"end", "how", ENDING_WORDS, "exploded"},
      {"end", "stopped_by", STOP_CAUSE_WORDS, "CPU limit"},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.key);
    json record = sample_json();
    // A reference into the record, not a copy, so that setting the word below changes the record
    // that is then read.
    json& at = *t.section ? record[t.section] : record;
    for (const char* word : t.words) {
      at[t.key] = word;
      EXPECT_EQ(refusal(record), "") << word;
      // Reading, writing and parsing again must give an equal record. This catches a word that is
      // accepted but stored as another value, which an empty refusal alone would not show.
      EXPECT_EQ(json::parse(dump_json(solver_run_json(read_back(record.dump())))), record) << word;
    }
    at[t.key] = t.other;
    // Builds the name as the reader prints it: "limit.source" for a field in a section, plain
    // "accounting" for one at the top.
    const std::string path = std::string(*t.section ? t.section + std::string(".") : "") + t.key;
    EXPECT_EQ(refusal(record).rfind(path + ": \"" + t.other + "\" is not a word kovel writes here (\"", 0), 0u)
        << refusal(record);
  }
}

// Whole numbers beyond their type, and versions and fields a record of its
// version cannot hold, are refused by name.
TEST(Record, ImpossibleFieldsAreRefusedByName) {
  // Each change breaks one rule, and the expected text begins with the field's path, so a refusal
  // for some other reason fails the case. The numbers just past 2^32 matter because, cut to 32
  // bits, 4294967326 would pass as 30 nurses. The case of 30 s of CPU in 0.01 s also moves the
  // stop and drops the output lines, which would not fit so short a run.
  const struct {
    const char* what;
    std::function<void(json&)> change;
    const char* refused;
  } cases[] = {
      {"a version 2^32 + 1", [](json& r) { r["version"] = 4294967297ull; }, "version: record version 4294967297 is newer"},
      {"nurses 2^32 + 30", [](json& r) { r["limit"]["nurses"] = 4294967326ull; }, "limit.nurses: 4294967326 is out of range"},
      {"a status of 256", [](json& r) { r["end"]["status"] = 256; }, "end.status: 256 is out of range"},
      {"a negative CPU time", [](json& r) { r["used"]["user_s"] = -1; }, "used.user_s: -1 is out of range"},
      {"a limit of none", [](json& r) { r["limit"]["cpu_s"] = 0; }, "limit.cpu_s: 0 is out of range (above 0"},
      {"a digest of words", [](json& r) { r["limit"]["report_sha256"] = "mine"; }, "limit.report_sha256: \"mine\" is not a SHA-256"},
      {"a start that is no time", [](json& r) { r["started"] = "today"; }, "started: \"today\" is not a UTC time"},
      {"a line of one time", [](json& r) { r["lines"][0] = json::array({1}); }, "lines[0]: must be [CPU seconds, wall seconds]"},
      {"a field of no record", [](json& r) { r["end"]["luck"] = true; }, "end.luck: is not a field of a run record"},
      {"a missing field", [](json& r) { r["used"].erase("wall_s"); }, "used.wall_s: missing"},
      {"null where a value must be", [](json& r) { r["forced"] = nullptr; }, "forced: must not be null"},
      {"no command", [](json& r) { r["command"] = json::array(); }, "command: must hold at least 1"},
      // Figures no run can have together.
      {"30 s of CPU in 0.01 s of wall", [](json& r) { r["used"].update({{"user_s", 30}, {"system_s", 0}, {"wall_s", 0.01}, {"cpu_at_stop_s", 1}, {"wall_at_stop_s", 0}}); r["lines"] = json::array(); },
       "used.user_s: 30 s of CPU in 0.01 s of wall is more than 2 CPUs can give"},
      {"a line at 1,000 s of CPU", [](json& r) { r["lines"][1] = {1000, 1}; }, "lines[1]: a line at 1000 s of CPU"},
      {"lines out of order", [](json& r) { r["lines"][1] = {1, 1}; }, "lines[1]: a line earlier than the line before it"},
      {"a line of standard error after the end", [](json& r) { r["error_lines"][0] = {2, 1000}; }, "error_lines[0]: a line at 2 s of CPU"},
      {"the streams of other lines", [](json& r) { r["line_streams"] = "oo"; }, "line_streams: names 2 line(s) of standard output and 0 of standard error, not the 2 and 1 timed"},
      {"a stream of no letter", [](json& r) { r["line_streams"] = "oxo"; }, "line_streams: \"oxo\" is not the letters o and e alone"},
      {"an end before the start", [](json& r) { r["ended"] = "2026-12-15T09:00:00Z"; }, "ended: 2026-12-15T09:00:00Z is before the start"},
      {"a wall time longer than the run", [](json& r) { r["ended"] = "2026-12-15T10:01:00Z"; }, "used.wall_s: 410.75 s is longer than"},
      {"a stop after the end", [](json& r) { r["used"]["cpu_at_stop_s"] = 500; }, "used.cpu_at_stop_s: 500 s is more than"},
      {"a stop without its time", [](json& r) { r["used"]["cpu_at_stop_s"] = nullptr; }, "used.cpu_at_stop_s: missing where a stop"},
      {"an exit without its status", [](json& r) { r["end"]["how"] = "exited"; r["end"]["status"] = nullptr; }, "end.status: missing"},
      {"a report's limit without its nurses", [](json& r) { r["limit"]["nurses"] = nullptr; }, "limit.nurses: missing where the limit is the report's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh sample for each case, so that one case's damage cannot be what the next is refused
    // for.
    json record = sample_json();
    c.change(record);
    EXPECT_EQ(refusal(record).rfind(c.refused, 0), 0u) << refusal(record);
  }
}

// Each numeric field, at each of these figures, is refused naming the
// field or read; and a record read is shown and checked without fail.
TEST(Record, NoFigureBreaksShowOrTheCheck) {
  // Chosen to strain conversions and arithmetic: near the top of a double, 2^32 + 1, above the
  // largest signed 64-bit number (about 9.22e18), and 18446744073709551615, which as a double
  // becomes 2^64. 1e-300 is above 0, so it gets past a bare test for a positive number while still
  // being a tiny divisor.
  const double figures[] = {1e308, -1e308, 1e200, 1e61, -1, 0, 1e-300, 4294967297.0, 9.3e18, 18446744073709551615.0, 0.5};
  const Report report = sample_report("node-7", steady(20000));
  // Each number's place in a record: its path, and the field's descriptor.
  std::vector<std::pair<json::json_pointer, std::string>> places;
  // A std::function, because the lambda calls itself by name through its capture. It follows the
  // descriptors, not a list kept by hand, so a numeric field added to the schema is tried too.
  // Each place keeps two spellings: the pointer /lines/0/1 to write through, and lines[0][1] as
  // the reader's messages name it.
  const std::function<void(const RecordSection&, json::json_pointer, const std::string&)> walk =
      [&](const RecordSection& section, json::json_pointer at, const std::string& path) {
        for (const RecordField* f : section.fields) {
          const std::string name = path.empty() ? f->name : path + "." + f->name;
          if (f->type == RecordJson::Whole || f->type == RecordJson::Number) places.push_back({at / f->name, name});
          // Only the first pair is tried, both its halves. The sample has to hold at least one
          // entry in such a list, or the write would not replace a figure that is there.
          if (f->type == RecordJson::Pairs)
            for (int i : {0, 1}) places.push_back({at / f->name / 0 / i, name + "[0][" + std::to_string(i) + "]"});
          if (f->type == RecordJson::Object) walk(*f->section, at / f->name, name);
          if (f->type == RecordJson::Objects) walk(*f->section, at / f->name / 0, name + "[0]");
        }
      };
  walk(record_fields::top::SECTION, json::json_pointer(), "");
  // Without this a walk that found nothing would leave the loops empty and the test would pass
  // having checked nothing.
  ASSERT_GT(places.size(), 20u);
  for (const auto& [pointer, name] : places) {
    for (const double figure : figures) {
      SCOPED_TRACE(name + " = " + std::to_string(figure));
      json record = sample_json();
      // Whole figures are written as JSON integers, so -1 and 0 reach the whole-number fields in
      // their usual form. The bound of 9.2e18 is tested before the cast, since converting a double
      // beyond the 64-bit range is undefined; 9.3e18 and larger therefore stay floating point.
      record[pointer] = figure == std::floor(figure) && std::fabs(figure) < 9.2e18 ? json(std::int64_t(figure))
                                                                                  : json(figure);
      const auto read = read_solver_run(record.dump());
      // Refused by the field's range, or by another field it contradicts.
      if (const std::string* problem = std::get_if<std::string>(&read)) {
        // The pattern accepts any message that opens with a field's path and a colon. That is what
        // lets through a figure within its own range that the reader reports under a different
        // field.
        EXPECT_TRUE(problem->rfind(name + ": ", 0) == 0 || std::regex_search(*problem, std::regex("^[a-z_.0-9\\[\\]]+: ")))
            << *problem;
        continue;
      }
      // Reached only by records the reader accepted. From here the three texts must be made
      // without an exception and must not come out empty; what they say is not judged.
      const SolverRun& r = std::get<SolverRun>(read);
      EXPECT_FALSE(solver_run_text("run.json", r).empty());
      EXPECT_FALSE(run_summary(r, "run.json").empty());
      EXPECT_FALSE(check_run_text(check_solver_run(r, RunGrant{.report = &report, .report_sha256 = DIGEST}), "run.json", "me.json").empty());
    }
  }
}

// The check of a run against its report and the limit granted: each rule
// as a row, the run changed from one that complies, and the finding it
// must give.
TEST(Record, EachRuleOfTheCheck) {
  // Steady runs, unlike those of edited_report, so that the report itself is accepted and a row
  // fails only for what it changes.
  Report report = sample_report("node-7", steady(20000));
  // A round figure for the memory rows: 16 GiB is 16384 MiB, and 3 % less is the 15892 MiB named
  // in the finding. A loss of 2 % still counts as the same machine.
  report.machine.memory_bytes = std::uint64_t{16} << 30;
  const double limit = report.limits.back().seconds;  // for 120 nurses
  // Complies in each respect the rows test, so that one change is enough to bring out one finding.
  // A new rule in the check needs its field set here, or the rows that expect compliance will
  // fail.
  SolverRun good;
  good.command = {"./solver", "in.txt"};
  good.files = {{"in.txt", DIGEST}};
  good.limit.source = LimitSource::Report;
  good.limit.report_file = "me.json";
  good.limit.report_sha256 = DIGEST;
  good.limit.report_label = "node-7";
  good.limit.report_started = report.started;
  good.limit.nurses = 120;
  // Must equal the report's own limit for these nurses: a record's limit only 0.01 s away from it
  // is a finding of its own.
  good.limit.cpu = limit;
  good.machine = report.machine;
  good.started = "2026-12-16T10:00:00Z";
  good.ended = "2026-12-16T10:10:00Z";
  // With the 1 s of system time the run used limit - 9 s. The system second also counts in rows
  // that change only the user time: 199 s there becomes the 200.00 s in the finding.
  good.used.user = limit - 10;
  good.used.system = 1;
  good.used.wall = limit;
  good.end.how = Ending::Exited;
  good.end.status = 0;
  good.output.stdout_sha256 = DIGEST;
  good.lines = {{1, 1}, {limit - 20, limit - 19}};
  // Carries the start of the report's calibration; a receipt whose start differs grants no limit.
  Receipt receipt{.label = "node-7", .file = "me.json", .started = report.started, .policy = "default", .next = ""};
  // More than the report's 20000, so the limits worked out from it are larger. A run can then
  // comply under the receipt and fail under the report alone.
  receipt.granted_ms = 24000;
  receipt.granted_limits = limits_for(24000);
  const double granted = receipt.granted_limits.back().seconds;
  // Matches the digests in the good run. Rows copy this grant before they change it, but the copy
  // still points at the one report above, which is why a row swaps the pointer instead of editing
  // the report.
  const RunGrant base{.report = &report, .report_sha256 = DIGEST, .instance_sha256 = {DIGEST}, .output_sha256 = DIGEST};
  // Makes a row's change from a figure. System time is set to 0 so that the total is exactly the
  // given CPU time, which the rows at the edge of the tolerance depend on.
  const auto at_cpu = [](double cpu) { return [cpu](SolverRun& r, RunGrant&) { r.used.user = cpu, r.used.system = 0; }; };
  // Stopped by kovel 0.01 s past the limit, ending at `cpu`.
  const auto stopped = [limit](SolverRun& r, double cpu) {
    // The stop stays at 0.01 s past the limit while the final CPU time varies. The pair of rows
    // using this shows that the verdict rests on the time at the end: ending at the tolerance
    // complies, ending 0.2 s past the limit does not.
    r.used.user = cpu, r.used.system = 0, r.used.cpu_at_stop = limit + 0.01, r.used.wall_at_stop = limit;
    r.end.stopped_by = StopCause::CpuLimit;
  };
  const struct {
    const char* what;
    std::function<void(SolverRun&, RunGrant&)> change;
    bool complies;
    const char* finding;
  } rows[] = {
      {"a run within its limit", [](SolverRun&, RunGrant&) {}, true, "ok    within the report's CPU limit"},
      {"exactly at its limit", at_cpu(limit), true, "ok    within the report's CPU limit"},
      {"at its limit and the tolerance", at_cpu(limit + RUN_CPU_TOLERANCE), true, "ok    within"},
      {"just past them", at_cpu(limit + RUN_CPU_TOLERANCE + 0.001), false, "FAILS beyond the report's CPU limit"},
      {"stopped by kovel within the tolerance",
       [&](SolverRun& r, RunGrant&) { stopped(r, limit + RUN_CPU_TOLERANCE); },
       true, "ok    held to the report's CPU limit"},
      {"stopped by kovel, past the tolerance by its end",
       [&](SolverRun& r, RunGrant&) { stopped(r, limit + 0.2); },
       false, "FAILS beyond the report's CPU limit"},
      {"a record's limit of its own, 1,000 s",
       [](SolverRun& r, RunGrant&) { r.limit.nurses = 60, r.limit.cpu = 1000, r.used.user = 199; }, false,
       "FAILS beyond the report's CPU limit: 200.00 s of 163.80 s"},
      {"a record's limit 0.01 s from the report's", [&](SolverRun& r, RunGrant&) { r.limit.cpu = limit + 0.01; }, false,
       "FAILS the record's limit"},
      {"another CPU", [](SolverRun& r, RunGrant&) { r.machine.cpu_model = "AMD EPYC 9654"; }, false,
       "FAILS made on another machine: the CPU is AMD EPYC 9654"},
      {"2 % less memory", [](SolverRun& r, RunGrant&) { *r.machine.memory_bytes -= *r.machine.memory_bytes / 50; }, true,
       "ok    made on the calibrated machine"},
      {"3 % less memory", [](SolverRun& r, RunGrant&) { *r.machine.memory_bytes -= *r.machine.memory_bytes * 3 / 100; }, false,
       "FAILS made on another machine: 15892 MiB of memory, the report's 16384 MiB"},
      {"made before the calibration", [](SolverRun& r, RunGrant&) { r.started = "2026-12-15T09:00:00Z"; }, false,
       "FAILS made before the calibration"},
      {"interrupted", [](SolverRun& r, RunGrant&) { r.end.stopped_by = StopCause::Interrupted, r.used.cpu_at_stop = 1; },
       false, "FAILS interrupted"},
      {"forced under an old report",
       [](SolverRun& r, RunGrant&) { r.forced = true, r.mismatches = {"calibrated 40 days before the run"}; }, false,
       "FAILS made with --force despite: calibrated 40 days"},
      {"another report", [](SolverRun& r, RunGrant&) { r.limit.report_sha256 = std::string(64, 'b'); }, false,
       "FAILS made under another report"},
      {"an edited report", [&](SolverRun&, RunGrant& g) { g.report = &edited_report(report); }, false,
       "FAILS the report is refused: its warnings leave out"},
      {"the receipt's larger limit", [&](SolverRun& r, RunGrant& g) {
         // The source, the limit and the use change together. User time of granted - 1 and the 1 s
         // of system time come to exactly the granted limit, so the row also tests that edge.
         g.receipt = receipt, r.limit.source = LimitSource::Receipt, r.limit.cpu = granted, r.used.user = granted - 1; },
       true, "ok    within the receipt's CPU limit"},
      {"the receipt's limit, without it", [&](SolverRun& r, RunGrant&) {
         // The same run as in the row before, but the grant holds no receipt. What the record
         // claims as its source does not count, and the run is measured against the report's
         // smaller limit.
         r.limit.source = LimitSource::Receipt, r.limit.cpu = granted, r.used.user = granted - 1; },
       false, "FAILS beyond the report's CPU limit"},
      {"a receipt of another calibration", [&](SolverRun&, RunGrant& g) {
         g.receipt = receipt, g.receipt->started = "2026-12-01T00:00:00Z"; },
       false, "FAILS no limit granted: the receipt is for the calibration of"},
      {"a receipt that grants nothing", [&](SolverRun&, RunGrant& g) {
         g.receipt = receipt, g.receipt->decision = Decision::CalibrateAgain, g.receipt->granted_limits.clear(); },
       false, "FAILS no limit granted: no limits are granted"},
      {"the organiser's seconds", [](SolverRun&, RunGrant& g) { g.seconds = 100; }, false,
       "FAILS beyond the organiser's (--seconds) CPU limit"},
      {"a record of no nurses", [](SolverRun& r, RunGrant&) { r.limit.source = LimitSource::Seconds, r.limit.nurses.reset(); },
       false, "FAILS the record names no nurses"},
      {"lines after the limit", [&](SolverRun& r, RunGrant&) { r.lines.push_back({limit + 0.05, limit + 1}), r.used.user = limit + 0.05, r.used.system = 0; },
       true, "note  lines 3 to 3 came after the limit (line 3 at"},
      {"a wall limit kept", [](SolverRun& r, RunGrant&) { r.limit.wall = r.used.wall - RUN_WALL_TOLERANCE; }, true,
       "ok    within the wall limit"},
      {"a wall limit passed", [](SolverRun& r, RunGrant&) { r.limit.wall = r.used.wall - 0.2; }, false,
       "FAILS beyond the wall limit"},
      {"another instance", [](SolverRun& r, RunGrant&) { r.files[0].sha256 = std::string(64, 'c'); }, false,
       "FAILS not made on the published instance"},
      {"another solution", [](SolverRun&, RunGrant& g) { g.output_sha256 = std::string(64, 'd'); }, false,
       "FAILS the solution sent is not the run's standard output"},
      {"no digest of the output", [](SolverRun& r, RunGrant&) { r.output.stdout_sha256.reset(); }, false,
       "FAILS the record holds no digest"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Both are copied for each row, so changes do not add up and the rows can stand in any order.
    SolverRun run = good;
    RunGrant grant = base;
    row.change(run, grant);
    const SolverRunCheck check = check_solver_run(run, grant);
    const std::string text = check_run_text(check, "run.json", "me.json");
    EXPECT_EQ(check.complies(), row.complies) << text;
    // The two spaces in front tie the finding to the start of an indented entry, so the words
    // cannot match in the middle of another finding.
    EXPECT_NE(text.find(std::string("  ") + row.finding), std::string::npos) << text;
    // Expected in each row, whether it complies or fails: the text states the limits of a record's
    // evidence even when nothing is wrong.
    EXPECT_NE(text.find("note  what a record cannot prove"), std::string::npos) << text;
  }
}

}  // namespace
