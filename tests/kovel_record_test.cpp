// A solver's run record written and read back by its descriptors: what was
// written reads back, a word kovel never writes and a figure beyond its
// field's range are refused with the field named, and no figure a reader
// lets through makes show or check-run fail.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "kovel/render/run_text.h"
#include "kovel/report/solver_run.h"
#include "kovel/report/solver_run_check.h"
#include "kovel/report/solver_run_schema.h"
#include "kovel/report/write.h"
#include "reportsamples.h"

namespace {

using nlohmann::json;

const std::string DIGEST(64, 'a');

// A record with every field set, none of them null.
SolverRun sample_run() {
  SolverRun r;
  r.command = {"./solver", "in.txt"};
  r.files = {{"in.txt", DIGEST}};
  r.limit = {LimitSource::Report, "me.json", DIGEST, "node-7", "2026-12-14T10:00:00Z", 120, 410.13, 400.5, 420.25,
             500, std::uint64_t{4} << 30, 1.5};
  r.machine = quiet_machine();
  r.mismatches = {"calibrated 31 days before the run"};
  r.forced = true;
  r.started = "2026-12-15T10:00:00Z";
  r.ended = "2026-12-15T10:07:00Z";
  r.counting = Counting::CgroupV1;
  r.counting_note = "no v2 cgroup";
  r.used = {400.25, 5.5, 410.75, 405.0, std::uint64_t{1} << 30, 0.5};
  r.end = {Ending::Signalled, 3, 15, 7, StopCause::CpuLimit, true, 2, true};
  r.load = {{5, 0.125}};
  r.lines = {{1.5, 1.75}, {300.25, 305.5}};
  r.lines_untimed = 4;
  return r;
}

SolverRun read_back(const std::string& text) {
  const auto read = read_solver_run(text);
  if (const std::string* problem = std::get_if<std::string>(&read)) ADD_FAILURE() << *problem;
  return std::holds_alternative<SolverRun>(read) ? std::get<SolverRun>(read) : SolverRun{};
}

// What the reader says of a record, "" where it reads it.
std::string refusal(const json& record) {
  const auto read = read_solver_run(record.dump());
  return std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "";
}

json sample_json() { return json::parse(dump_json(solver_run_json(sample_run()))); }

TEST(Record, ReadsBackWhatWasWritten) {
  const SolverRun r = sample_run();
  // The machine keeps only the facts the record describes.
  SolverRun expected = r;
  expected.machine = {};
  for (const auto& e : record_fields::machine::ALL)
    std::visit(
        [&](const auto& slot) {
          if constexpr (requires { expected.machine.*slot = r.machine.*slot; }) expected.machine.*slot = r.machine.*slot;
        },
        e.slot);
  EXPECT_EQ(read_back(dump_json(solver_run_json(r))), expected);
  SolverRun bare;
  bare.command = {"true"};
  bare.started = bare.ended = "2026-12-15T10:00:00Z";
  bare.limit.cpu = 5;
  EXPECT_EQ(read_back(dump_json(solver_run_json(bare))), bare);
}

// Each word of each table reads back as its value; any other is refused,
// naming the field and the words kovel writes.
TEST(Record, EveryWordAndNoOther) {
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
    json& at = *t.section ? record[t.section] : record;
    for (const char* word : t.words) {
      at[t.key] = word;
      EXPECT_EQ(refusal(record), "") << word;
      EXPECT_EQ(json::parse(dump_json(solver_run_json(read_back(record.dump())))), record) << word;
    }
    at[t.key] = t.other;
    const std::string path = std::string(*t.section ? t.section + std::string(".") : "") + t.key;
    EXPECT_EQ(refusal(record).rfind(path + ": \"" + t.other + "\" is not a word kovel writes here (\"", 0), 0u)
        << refusal(record);
  }
}

// Whole numbers beyond their type, and versions and fields a record of its
// version cannot hold, are refused by name.
TEST(Record, ImpossibleFieldsAreRefusedByName) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json record = sample_json();
    c.change(record);
    EXPECT_EQ(refusal(record).rfind(c.refused, 0), 0u) << refusal(record);
  }
}

// Each numeric field, at each of these figures, is refused naming the
// field or read; and a record read is shown and checked without fail.
TEST(Record, NoFigureBreaksShowOrTheCheck) {
  const double figures[] = {1e308, -1e308, 1e200, 1e61, -1, 0, 1e-300, 4294967297.0, 9.3e18, 18446744073709551615.0, 0.5};
  const Report report = sample_report("node-7", steady(20000));
  // Each number's place in a record: its path, and the field's descriptor.
  std::vector<std::pair<json::json_pointer, std::string>> places;
  const std::function<void(const RecordSection&, json::json_pointer, const std::string&)> walk =
      [&](const RecordSection& section, json::json_pointer at, const std::string& path) {
        for (const RecordField* f : section.fields) {
          const std::string name = path.empty() ? f->name : path + "." + f->name;
          if (f->type == RecordJson::Whole || f->type == RecordJson::Number) places.push_back({at / f->name, name});
          if (f->type == RecordJson::Pairs)
            for (int i : {0, 1}) places.push_back({at / f->name / 0 / i, name + "[0][" + std::to_string(i) + "]"});
          if (f->type == RecordJson::Object) walk(*f->section, at / f->name, name);
          if (f->type == RecordJson::Objects) walk(*f->section, at / f->name / 0, name + "[0]");
        }
      };
  walk(record_fields::top::SECTION, json::json_pointer(), "");
  ASSERT_GT(places.size(), 20u);
  for (const auto& [pointer, name] : places) {
    for (const double figure : figures) {
      SCOPED_TRACE(name + " = " + std::to_string(figure));
      json record = sample_json();
      record[pointer] = figure == std::floor(figure) && std::fabs(figure) < 9.2e18 ? json(std::int64_t(figure))
                                                                                  : json(figure);
      const auto read = read_solver_run(record.dump());
      if (const std::string* problem = std::get_if<std::string>(&read)) {
        EXPECT_EQ(problem->rfind(name + ": ", 0), 0u) << *problem;
        continue;
      }
      const SolverRun& r = std::get<SolverRun>(read);
      EXPECT_FALSE(solver_run_text("run.json", r).empty());
      EXPECT_FALSE(run_summary(r, "run.json").empty());
      EXPECT_FALSE(check_run_text(check_solver_run(r, report, DIGEST, DIGEST), "run.json", "me.json").empty());
    }
  }
}

}  // namespace
