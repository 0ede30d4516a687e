// kovel-generate: the files the build makes from kovel's own descriptions,
// so that none of them is written by hand. It is built beside kovel and not
// installed.
//   kovel-generate completions DIR   the bash, zsh and fish completions
//   kovel-generate warnings FILE     the man pages' WARNINGS section
//   kovel-generate fixtures DIR      the sample reports of the tests and the
//                                    docs, in the current format
//   kovel-generate schemas DIR       the JSON Schema of each report format,
//                                    report-1.json to report-N.json, and of
//                                    each run record's, run-1.json to run-N.json
//   kovel-generate format-page FILE  the table of fields of the report
//                                    format's page, made anew in place
//   kovel-generate folds FILE        what each code point alone folds to, as
//                                    names are compared (its UTF-8 in hex), for
//                                    the test that holds the tables to the
//                                    Unicode data
//   kovel-generate crowd DIR         1,000 seeded reports of the hardest kind
//                                    to compare, for compare's speed at scale
//   kovel-generate reference FILE    how the error of a median of 6 to 60
//                                    runs behaves, by seeded simulation
//                                    (src/kovel/report/median_error_tails.inc)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "kovel/commands/line/app.h"
#include "kovel/commands/line/completion.h"
#include "kovel/report/build.h"
#include "kovel/report/figures.h"
#include "kovel/report/json_schema.h"
#include "kovel/report/solver_run_schema.h"
#include "kovel/report/write.h"
#include "kovel/text/fold.h"
#include "kovel/text/utf8.h"

namespace {

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "kovel-generate: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// Six quiet runs at these times, each with its probes: a memory access of
// about 180 ns (or, where `memory_follows`, longer the longer the run) and
// a multiply-add step of 1.2 ns, with no task waiting.
std::vector<RunRecord> quiet_runs(const std::vector<std::int32_t>& msecs, bool memory_follows) {
  const std::int32_t fastest = *std::min_element(msecs.begin(), msecs.end());
  std::vector<RunRecord> runs;
  for (std::size_t i = 0; i < msecs.size(); i++) {
    const std::int32_t ms = msecs[i];
    RunRecord r{};
    r.msecs = ms;
    r.wall_ms = ms + 3;
    r.involuntary_switches = 12;
    r.steal_ms = 0;
    r.cpus = {1};
    r.mhz = 2450;
    r.others_busy = 0.01;
    r.throttle_events = 0;
    r.huge_page_bytes = 0;
    const double memory = memory_follows ? 180 + 0.02 * (ms - fastest) : 180 + double(i % 3);
    r.memory_before_ns = memory;
    r.memory_after_ns = memory + 0.5;
    r.clock_before_ns = 1.2;
    r.clock_after_ns = 1.201;
    r.cpu_pressure_ms = 0;
    r.memory_pressure_ms = 0;
    r.cpu_wait_ms = 0;
    runs.push_back(r);
  }
  return runs;
}

MachineFacts machine(const std::string& model, int cpus, const std::string& huge_pages) {
  MachineFacts m;
  m.cpu_model = model;
  m.logical_cpus = cpus;
  m.memory_bytes = std::uint64_t{16} << 30;
  m.os = "Debian GNU/Linux 12 (bookworm)";
  m.kernel = "6.1.0-28-amd64";
  m.transparent_hugepages = huge_pages;
  m.cpu_governor = "performance";
  m.cpu_boost = true;
  m.hypervisor = false;
  m.emulated = false;
  m.load_average = std::array<double, 3>{0.12, 0.2, 0.3};
  m.cache_bytes = std::uint64_t{32} << 20;
  m.frequency_driver = "acpi-cpufreq";
  return m;
}

// The sample reports: two machines of different models (one with huge
// pages forced on) and four of one model, the last far from the others,
// its runs wide apart and following its memory.
bool write_fixtures(const std::string& dir) {
  const BuildFacts build{build_facts().kovel_version, "GCC 12.2.0", "Release", "-O3 -DNDEBUG", true, false};
  const MemoryLatency latency{2.4,  182.7, 240.4, LATENCY_CACHE_BLOCK, LATENCY_TABLE_BLOCK, LATENCY_MAIN_BLOCK,
                              0.02};
  const std::string amd = "AMD EPYC 7763 64-Core Processor", intel = "Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz";
  const struct {
    const char* label;
    MachineFacts machine;
    std::vector<std::int32_t> msecs;
    bool memory_follows = false;
  } samples[] = {
      {"node-a", machine(amd, 8, "madvise"), {21000, 20800, 21100, 21000, 20900, 21050}},
      {"node-b", machine(intel, 16, "always"), {10500, 10450, 10520, 10500, 10480, 10510}},
      {"twin-1", machine(intel, 8, "madvise"), {20000, 20100, 19900, 20000, 20050, 19950}},
      {"twin-2", machine(intel, 8, "madvise"), {20400, 20500, 20300, 20400, 20450, 20350}},
      {"twin-3", machine(intel, 8, "madvise"), {20900, 21000, 20800, 20900, 20950, 20850}},
      {"twin-4", machine(intel, 8, "madvise"), {26500, 27900, 25300, 28200, 26500, 25100}, true},
  };
  for (const auto& s : samples) {
    const Report r = make_report(s.label, "2026-12-14T10:00:00Z", s.machine, build, quiet_runs(s.msecs, s.memory_follows), latency);
    if (!write_file(dir + "/" + s.label + ".json", report_json(r).dump(2) + "\n")) return false;
  }
  return true;
}

// A crowd of reports as costly to compare as reports get: nine runs each,
// so that every probe's chance is counted over all 362,880 orders, and the
// four probes following the runs with ties among their readings (whole ms
// of waits, many of them none), which the count cannot shortcut. Four CPU
// models, the machines of a model a few per cent apart, one in ten noisy.
// Seeded, so that every crowd is the same.
bool write_crowd(const std::string& dir) {
  constexpr int REPORTS = 1000, RUNS = 9;
  const BuildFacts build{build_facts().kovel_version, "GCC 12.2.0", "Release", "-O3 -DNDEBUG", true, false};
  const MemoryLatency latency{2.4,  182.7, 240.4, LATENCY_CACHE_BLOCK, LATENCY_TABLE_BLOCK, LATENCY_MAIN_BLOCK,
                              0.02};
  const std::pair<const char*, double> models[] = {{"Intel(R) Core(TM) i7-12700H", 16000},
                                                   {"Intel(R) Core(TM) i5-1135G7", 21000},
                                                   {"Intel(R) Core(TM) i9-13900K", 12000},
                                                   {"AMD Ryzen 7 5800X 8-Core Processor", 15000}};
  std::mt19937_64 random(20261217);
  // A standard normal deviate from two uniform ones (Box and Muller), the
  // same on every library.
  const auto normal = [&random] {
    const double u = (double(random() >> 11) + 0.5) / 9007199254740992.0, v = double(random() >> 11) / 9007199254740992.0;
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
  };
  for (int k = 0; k < REPORTS; k++) {
    const auto& [model, typical] = models[k % 4];
    const double speed = typical * std::exp(0.03 * normal()), noise = k % 10 == 0 ? 0.04 : 0.004;
    std::vector<RunRecord> runs = quiet_runs(std::vector<std::int32_t>(RUNS, 1), false);
    for (RunRecord& r : runs) {
      const double e = normal();
      r.msecs = static_cast<std::int32_t>(speed * (1 + noise * e));
      r.wall_ms = r.msecs + 3;
      r.memory_before_ns = 180 + 20 * e;
      r.memory_after_ns = 181 + 20 * e;
      r.clock_before_ns = 1.2 + 0.05 * e;
      r.clock_after_ns = 1.2 + 0.05 * e;
      r.cpu_pressure_ms = std::max(0.0, std::round(300 + 300 * e));
      r.memory_pressure_ms = std::max(0.0, std::round(200 + 200 * e));
      r.cpu_wait_ms = std::max(0.0, std::round(30 + 30 * e));
      r.wall_ms += *r.cpu_wait_ms;
    }
    MachineFacts m = machine(model, 8, "madvise");
    m.online_cpus = std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7};
    char label[32];
    std::snprintf(label, sizeof label, "contestant-%04d", k + 1);
    const Report r = make_report(label, "2026-12-14T10:00:00Z", m, build, runs, latency);
    if (!write_file(dir + "/" + label + ".json", report_json(r).dump() + "\n")) return false;
  }
  return true;
}

// The JSON Schema of each report format and of each version of the run
// record, indented for reading.
bool write_schemas(const std::string& dir) {
  for (int version = 1; version <= REPORT_VERSION; version++)
    if (!write_file(dir + "/report-" + std::to_string(version) + ".json", report_schema(version).dump(2) + "\n"))
      return false;
  for (int version = 1; version <= SOLVER_RUN_VERSION; version++)
    if (!write_file(dir + "/run-" + std::to_string(version) + ".json", solver_run_schema(version).dump(2) + "\n"))
      return false;
  return true;
}

// The format's page with its table of fields made anew: the table stands
// between two marks of the page's own.
constexpr char TABLE_START[] = "<!-- The table of fields is made by kovel-generate (scripts/generate.sh). -->\n";
constexpr char TABLE_END[] = "<!-- End of the table of fields. -->\n";

bool write_format_page(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t start = page.find(TABLE_START), end = page.find(TABLE_END);
  if (!in || start == std::string::npos || end == std::string::npos || end < start) {
    std::fprintf(stderr, "kovel-generate: %s has no table of fields between its marks\n", path.c_str());
    return false;
  }
  const std::size_t from = start + std::strlen(TABLE_START);
  return write_file(path, page.substr(0, from) + fields_table() + page.substr(end));
}

// Each code point but the surrogates, and its fold, one a line.
bool write_folds(const std::string& path) {
  std::string text;
  char line[32];
  for (char32_t cp = 0; cp < 0x110000; cp++) {
    if (cp >= 0xd800 && cp < 0xe000) continue;
    std::string one;
    append_utf8(one, cp);
    std::snprintf(line, sizeof line, "%x\t", static_cast<unsigned>(cp));
    text += line;
    for (const char c : fold_text(one)) {
      std::snprintf(line, sizeof line, "%02x", static_cast<unsigned char>(c));
      text += line;
    }
    text += '\n';
  }
  return write_file(path, text);
}

// The error of a median of 6 to 60 runs as a seeded simulation finds it
// (fit_median_error_tail, 4,000,000 medians each), one line a count of runs,
// for figures.cpp to include: some minutes, the counts shared among threads.
bool write_reference(const std::string& path) {
  constexpr std::size_t FIRST = 6, LAST = 60;
  std::vector<MedianErrorTail> tails(LAST + 1);
  std::atomic<std::size_t> next = FIRST;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency(), 1u, 8u); t++)
    threads.emplace_back([&] {
      for (std::size_t n = next++; n <= LAST; n = next++) tails[n] = fit_median_error_tail(n, 4'000'000);
    });
  for (std::thread& t : threads) t.join();
  std::string text = "// Made by kovel-generate reference: runs, variance, degrees of freedom, scale.\n";
  char line[96];
  for (std::size_t n = FIRST; n <= LAST; n++) {
    std::snprintf(line, sizeof line, "{%d, %.4f, %.3f, %.4f},\n", tails[n].runs, tails[n].variance, tails[n].degrees,
                  tails[n].scale);
    text += line;
  }
  return write_file(path, text);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc == 3 ? argv[1] : "";
  if (what == "completions") {
    // Laid out for no terminal: the completions hold each option's words.
    const std::unique_ptr<CommandLine> line = make_command_line("kovel", 80);
    const std::string dir = std::string(argv[2]) + "/";
    return write_file(dir + "kovel.bash", bash_completion(*line)) &&
                   write_file(dir + "_kovel", zsh_completion(*line)) &&
                   write_file(dir + "kovel.fish", fish_completion(*line))
               ? 0
               : 1;
  }
  if (what == "warnings") return write_file(argv[2], warnings_man_section()) ? 0 : 1;
  if (what == "fixtures") return write_fixtures(argv[2]) ? 0 : 1;
  if (what == "schemas") return write_schemas(argv[2]) ? 0 : 1;
  if (what == "format-page") return write_format_page(argv[2]) ? 0 : 1;
  if (what == "folds") return write_folds(argv[2]) ? 0 : 1;
  if (what == "crowd") return write_crowd(argv[2]) ? 0 : 1;
  if (what == "reference") return write_reference(argv[2]) ? 0 : 1;
  // What it makes, as the file's head says; on standard output when asked
  // for, else beside the usage error.
  const bool asked = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
  std::fputs("usage: kovel-generate WHAT PATH, which makes:\n"
             "  completions DIR   the bash, zsh and fish completions\n"
             "  warnings FILE     the man pages' WARNINGS section\n"
             "  fixtures DIR      the sample reports of the tests and the docs, in the current format\n"
             "  schemas DIR       the JSON Schema of each report format and run record version\n"
             "  format-page FILE  the table of fields of the report format's page, in place\n"
             "  folds FILE        what each code point alone folds to, as names are compared\n"
             "  crowd DIR         1,000 seeded reports of the hardest kind to compare, for its speed\n"
             "  reference FILE    the error of a median of 6 to 60 runs, by seeded simulation (minutes)\n",
             asked ? stdout : stderr);
  if (asked) return 0;
  return 2;
}
