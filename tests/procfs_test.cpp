// The parsers of the system's own files, fed the texts of other machines'
// files, on every system.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <thread>

#include "platform/machine.h"
#include "platform/procfs.h"
#include "platform/system.h"

#include "cpuinfo_samples.h"

namespace {

using namespace platform;

const char* const X86_CPUINFO =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 106\n"
    "model name\t: Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz\n"
    "cpu MHz\t\t: 2000.000\n"
    "flags\t\t: fpu vme de pse tsc msr pae mce hypervisor lahf_lm\n"
    "\n"
    "processor\t: 1\n"
    "model name\t: Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz\n"
    "flags\t\t: fpu vme de pse tsc msr pae mce hypervisor lahf_lm\n";

const char* const ARM_CPUINFO =
    "processor\t: 0\n"
    "BogoMIPS\t: 108.00\n"
    "Features\t: fp asimd evtstrm crc32 cpuid\n"
    "CPU implementer\t: 0x41\n"
    "CPU part\t: 0xd08\n"
    "\n"
    "Hardware\t: BCM2835\n"
    "Model\t\t: Raspberry Pi 4 Model B Rev 1.4\n";

const char* const BARE_CPUINFO =
    "processor\t: 0\n"
    "vendor_id\t: AuthenticAMD\n"
    "flags\t\t: fpu vme de pse\n";

TEST(MachineFacts, CpuModelAndHypervisor) {
  EXPECT_EQ(parse_cpu_model(X86_CPUINFO), "Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz");
  EXPECT_EQ(parse_cpu_model(ARM_CPUINFO), "Arm Cortex-A72");
  EXPECT_EQ(parse_cpu_model("Hardware\t: Allwinner sun50i\n"), "Allwinner sun50i");
  EXPECT_EQ(parse_cpu_model("cpu\t\t: POWER9 (raw), altivec supported\n"),
            "POWER9 (raw), altivec supported");
  EXPECT_EQ(parse_cpu_model(BARE_CPUINFO), std::nullopt);
  EXPECT_EQ(parse_cpu_model("model name\t:\n"), std::nullopt);
  EXPECT_EQ(parse_cpu_model(""), std::nullopt);

  EXPECT_EQ(parse_hypervisor(X86_CPUINFO), true);
  EXPECT_EQ(parse_hypervisor(BARE_CPUINFO), false);
  EXPECT_EQ(parse_hypervisor(ARM_CPUINFO), std::nullopt);  // ARM names no such flag
  EXPECT_EQ(parse_hypervisor(""), std::nullopt);
}

// ARM machines name their cores by numbers; each kind is named once.
TEST(MachineFacts, ArmCoresByName) {
  const struct {
    const char* cpuinfo;
    const char* model;
  } cases[] = {
      {RASPBERRY_PI_4, "Arm Cortex-A72"},
      {RK3588, "Arm Cortex-A55 + Arm Cortex-A76"},
      {GRAVITON2, "Arm Neoverse N1"},
      {APPLE_M1, "Apple M1 Icestorm + Apple M1 Firestorm"},
      {UNKNOWN_ARM, "ARM implementer 0x41 part 0xd99"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_cpu_model(c.cpuinfo), c.model);
    EXPECT_EQ(parse_cpu_architecture(c.cpuinfo), Architecture::Arm);
  }
  EXPECT_EQ(arm_cpu_name(0x41, 0xd4f), "Arm Neoverse V2");
  EXPECT_EQ(arm_cpu_name(0xc0, 0xac3), "Ampere Ampere-1");
  EXPECT_EQ(arm_cpu_name(0x51, 0x001), "Qualcomm Oryon");
  EXPECT_EQ(arm_cpu_name(0x4e, 0x004), "NVIDIA Carmel");
  // A Raspberry Pi 3's Cortex-A53 (part 0xd03), and kinds that alternate
  // (A55, A76, A55): each kind named once, in the order first seen.
  const auto core = [](int n, const char* part) {
    return "processor\t: " + std::to_string(n) + "\nCPU implementer\t: 0x41\nCPU part\t: " + part + "\n\n";
  };
  EXPECT_EQ(parse_cpu_model(core(0, "0xd03") + core(1, "0xd03")), "Arm Cortex-A53");
  EXPECT_EQ(parse_cpu_model(core(0, "0xd05") + core(1, "0xd0b") + core(2, "0xd05")),
            "Arm Cortex-A55 + Arm Cortex-A76");
  // A board that gives no part numbers is still named by its board.
  EXPECT_EQ(parse_cpu_model("Hardware\t: Allwinner sun50i\n"), "Allwinner sun50i");
}

// A program runs emulated when the CPU the system describes is of another
// kind than the one it was built for; where the system does not say, it
// is unknown.
TEST(MachineFacts, EmulationIsADifferentKindOfCpu) {
  EXPECT_EQ(parse_cpu_architecture(X86_CPUINFO), Architecture::X86);
  EXPECT_EQ(parse_cpu_architecture("cpu\t\t: POWER9\n"), std::nullopt);
  const struct {
    Architecture built;
    std::optional<Architecture> native;
    std::optional<bool> emulated;
  } cases[] = {
      {Architecture::X86, Architecture::X86, false},
      {Architecture::X86, Architecture::Arm, true},
      {Architecture::Arm, Architecture::X86, true},
      {Architecture::Arm, Architecture::Arm, false},
      {Architecture::X86, std::nullopt, std::nullopt},
      {Architecture::Other, Architecture::X86, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(runs_emulated(c.built, c.native), c.emulated);
  // Windows names the machine by its image type: an x86-64 program on an
  // ARM64 Windows is emulated, on an x86-64 one (or under Wine) it is not.
  EXPECT_EQ(runs_emulated(Architecture::X86, windows_machine_architecture(0xaa64)), true);
  EXPECT_EQ(runs_emulated(Architecture::X86, windows_machine_architecture(0x8664)), false);
  EXPECT_EQ(windows_machine_architecture(0x1234), std::nullopt);
}

TEST(MachineFacts, SystemFiles) {
  EXPECT_EQ(parse_mem_total("MemTotal:       24683548 kB\nMemFree:  1 kB\n"), 24683548ull * 1024);
  EXPECT_EQ(parse_mem_total("MemFree:  1 kB\n"), std::nullopt);
  EXPECT_EQ(parse_mem_total("MemTotal: lots\n"), std::nullopt);

  const struct {
    const char* text;
    std::optional<std::string> mode;
  } modes[] = {
      {"always [madvise] never\n", "madvise"},
      {"[always] madvise never\n", "always"},
      {"always madvise [never]\n", "never"},
      {"always madvise never\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& m : modes) EXPECT_EQ(parse_selected(m.text), m.mode) << m.text;

  EXPECT_EQ(parse_word("powersave\n"), "powersave");
  EXPECT_EQ(parse_word(""), std::nullopt);
  EXPECT_EQ(parse_word("two words\n"), std::nullopt);

  EXPECT_EQ(parse_os_name("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(parse_os_name("NAME=Alpine\nID=alpine\n"), "Alpine");
  EXPECT_EQ(parse_os_name("PRETTY_NAME='Arch Linux'\n"), "Arch Linux");
  EXPECT_EQ(parse_os_name("ID=x\n"), std::nullopt);

  const auto load = parse_load_average("0.29 0.13 2.50 1/114 2484\n");
  ASSERT_TRUE(load.has_value());
  EXPECT_DOUBLE_EQ((*load)[0], 0.29);
  EXPECT_DOUBLE_EQ((*load)[2], 2.5);
  EXPECT_EQ(parse_load_average("0.29 x 0.05\n"), std::nullopt);
  EXPECT_EQ(parse_load_average(""), std::nullopt);

  EXPECT_EQ(parse_steal("cpu  2829 0 1498 17194 83 0 54 17 0 0\ncpu0 1 2 3 4 5 6 7 8 0 0\n"), 17u);
  EXPECT_EQ(parse_steal("cpu  2829 0 1498 17194\n"), std::nullopt);  // too old to tell
  EXPECT_EQ(parse_steal("intr 1 2 3\n"), std::nullopt);

  EXPECT_EQ(parse_boost("1\n", std::nullopt), true);
  EXPECT_EQ(parse_boost("0\n", "0\n"), false);
  EXPECT_EQ(parse_boost(std::nullopt, "1\n"), false);  // intel_pstate: no turbo
  EXPECT_EQ(parse_boost(std::nullopt, "0\n"), true);
  EXPECT_EQ(parse_boost(std::nullopt, std::nullopt), std::nullopt);

  EXPECT_EQ(parse_pressure_total("some avg10=0.82 avg60=0.52 avg300=0.28 total=1524532\n"
                                 "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"),
            1524532u);
  EXPECT_EQ(parse_pressure_total("full avg10=0.00 total=7\n"), std::nullopt);
  // A thread's own schedstat: ran, waited runnable, timeslices; all zero
  // where the kernel keeps no scheduler statistics.
  EXPECT_EQ(parse_schedstat_wait("395876940 4825463 129\n"), 4825463u);
  EXPECT_EQ(parse_schedstat_wait("186388 0 2\n"), 0u);
  for (const char* bad : {"0 0 0\n", "", "1 2\n", "1 2 3 4\n", "1 x 3\n"})
    EXPECT_EQ(parse_schedstat_wait(bad), std::nullopt) << bad;
}

TEST(MachineFacts, MissingFilesAreUnknown) {
  EXPECT_EQ(read_system_file("/nonexistent/kovel/file"), std::nullopt);
  // This machine's facts: whatever it lacks is unknown, and what every
  // system tells is there.
  const MachineFacts m = platform::read_machine();
  ASSERT_TRUE(m.logical_cpus.has_value());
  EXPECT_EQ(*m.logical_cpus, static_cast<int>(std::thread::hardware_concurrency()));
  EXPECT_TRUE(m.cpu_model.has_value());
  EXPECT_TRUE(m.memory_bytes.has_value());
  EXPECT_TRUE(m.kernel.has_value());
  EXPECT_TRUE(m.os.has_value());
}

TEST(Procfs, CpuLists) {
  EXPECT_EQ(parse_cpu_list("0-3,8,10-11\n"), (std::vector<int>{0, 1, 2, 3, 8, 10, 11}));
  EXPECT_EQ(parse_cpu_list("5\n"), (std::vector<int>{5}));
  for (const char* bad : {"", "\n", "3-1", "3-1,5", "5,3-1", "a-b", "1,,2", "0-99999999"})
    EXPECT_EQ(parse_cpu_list(bad), std::nullopt) << bad;
}

// Busy time from /proc/stat read twice: the share of the CPUs' time busy.
TEST(Procfs, CpuTicksBeforeAndAfter) {
  const char* before = "cpu  1000 10 500 8000 100 5 5 0 0 0\ncpu0 500 5 250 4000 50 2 2 0 0 0\n";
  const char* after = "cpu  1150 10 550 8200 100 5 5 0 0 0\ncpu0 575 5 275 4100 50 2 2 0 0 0\n";
  const auto a = parse_cpu_ticks(before), b = parse_cpu_ticks(after);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->total, 9620u);
  EXPECT_EQ(a->busy, 1520u);  // all but idle and I/O wait
  EXPECT_EQ(b->busy - a->busy, 200u);
  EXPECT_EQ(b->total - a->total, 400u);
  // Steal is time the CPU was busy for another virtual machine.
  EXPECT_EQ(parse_cpu_ticks("cpu  100 0 0 800 0 0 0 100 0 0\n")->busy, 200u);
  EXPECT_EQ(parse_cpu_ticks("cpu  1 2 3\n"), std::nullopt);
  EXPECT_EQ(parse_cpu_ticks("intr 5\n"), std::nullopt);
}

// One CPU's line, and the other threads of its core from
// thread_siblings_list: the core's busy share beside the run.
TEST(Procfs, OneCpuAndItsCoresOtherThreads) {
  const char* stat =
      "cpu  1000 10 500 8000 100 5 5 0 0 0\ncpu1 10 0 5 80 1 0 0 0 0 0\ncpu12 400 0 100 500 0 0 0 0 0 0\n";
  // Each CPU's line by its own number: cpu12's is not cpu1's, whose name
  // it begins, and there is no cpu2.
  const std::vector<CpuTicksOf> each = parse_each_cpu_ticks(stat);
  ASSERT_EQ(each.size(), 2u);  // not the line of all CPUs
  EXPECT_EQ(each[0].cpu, 1);
  EXPECT_EQ(each[0].ticks.busy, 15u);
  EXPECT_EQ(each[1].cpu, 12);
  EXPECT_EQ(each[1].ticks.busy, 500u);
  EXPECT_EQ(each[1].ticks.total, 1000u);

  const struct {
    const char* list;
    int cpu;
    std::vector<int> others;
  } cases[] = {
      {"0,4\n", 0, {4}},       // two threads, numbered apart (Intel)
      {"2-3\n", 3, {2}},       // numbered side by side (AMD)
      {"8-11\n", 9, {8, 10, 11}},  // four threads (POWER)
      {"5\n", 5, {}},          // a core of one thread
      {"", 0, {}},
      {"garbage", 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(other_threads(c.list, c.cpu), c.others) << c.list;
}

TEST(Procfs, LastLevelCacheOfCpu0) {
  // /sys/devices/system/cpu/cpu0/cache/index0..3 of a desktop CPU.
  const std::vector<CacheEntry> desktop = {{"1\n", "Data\n", "48K\n"},
                                           {"1\n", "Instruction\n", "32K\n"},
                                           {"2\n", "Unified\n", "2048K\n"},
                                           {"3\n", "Unified\n", "98304K\n"}};
  EXPECT_EQ(last_level_cache(desktop), 96u << 20);
  EXPECT_EQ(last_level_cache({{"1", "Instruction", "32K"}}), std::nullopt);
  EXPECT_EQ(last_level_cache({}), std::nullopt);
  EXPECT_EQ(parse_cache_size("32M\n"), 32u << 20);
  EXPECT_EQ(parse_cache_size("512\n"), 512u);
  EXPECT_EQ(parse_cache_size("K"), std::nullopt);
}

TEST(Procfs, KindsOfCpus) {
  // An ARM big.LITTLE phone chip: cpu_capacity of each CPU.
  const auto arm = kinds_from_capacity({{0, 446}, {1, 446}, {2, 446}, {3, 446}, {4, 1024}, {5, 1024},
                                        {6, 871}, {7, 871}});
  ASSERT_TRUE(arm);
  EXPECT_EQ(*arm, (std::vector<CpuKind>{{{4, 5}, 1024}, {{6, 7}, 871}, {{0, 1, 2, 3}, 446}}));
  // A hybrid Intel laptop: the cpu_core and cpu_atom PMUs' lists.
  const auto intel = kinds_from_hybrid("0-7\n", "8-15\n");
  ASSERT_TRUE(intel);
  ASSERT_EQ(intel->size(), 2u);
  EXPECT_EQ(intel->front().cpus, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_GT(intel->front().capacity, intel->back().capacity) << "the performance cores are the faster kind";
  EXPECT_EQ(fastest_cpus(*intel), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7})) << "kept on the performance cores";
  // All alike, or nothing known: no kinds.
  EXPECT_EQ(kinds_from_capacity({{0, 1024}, {1, 1024}}), std::nullopt);
  EXPECT_EQ(kinds_from_hybrid("0-7\n", ""), std::nullopt);

  // The runs are kept on the fastest kind, whichever order the kinds come in.
  EXPECT_EQ(fastest_cpus(*arm), (std::vector<int>{4, 5}));
  EXPECT_EQ(fastest_cpus({{{2, 3}, 0}, {{0, 1}, 1}}), (std::vector<int>{0, 1}));
  EXPECT_EQ(fastest_cpus({{{2, 3}, 7}, {{0, 1}, 7}}), (std::vector<int>{0, 1, 2, 3}));  // one kind
  EXPECT_EQ(fastest_cpus({}), std::vector<int>());
}

TEST(Procfs, TheCpuOfAnotherProcess) {
  // /proc/PID/stat of a program whose name holds a space and a parenthesis.
  std::string stat = "4242 (my prog) x) R 1 4242 4242 0 -1 4194304 100 0 0 0 2000 5 0 0 20 0 1 0 "
                     "123 1000000 200 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 ";
  EXPECT_EQ(parse_stat_processor(stat + "3 0 0 0 0 0\n"), 3);
  EXPECT_EQ(parse_stat_processor(stat), std::nullopt);
  EXPECT_EQ(parse_stat_processor("garbage"), std::nullopt);
}

// What kovel run reads of a watched tree: each process's parent and times,
// the cgroup it is in, where the v2 hierarchy is mounted and a cgroup's
// CPU time.
TEST(Procfs, AWatchedTree) {
  const auto t = parse_stat_times("4242 (my prog) x) R 17 4242 4242 0 -1 4194304 100 0 0 0 2000 5 30 4 20 0 1 0\n");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->state, 'R');
  EXPECT_EQ(t->parent, 17);
  EXPECT_EQ(t->user, 2000u);
  EXPECT_EQ(t->system, 5u);
  EXPECT_EQ(t->children_user, 30u);
  EXPECT_EQ(t->children_system, 4u);
  EXPECT_EQ(parse_stat_times("4242 (p) R 17 4242"), std::nullopt);
  EXPECT_EQ(parse_stat_times("4242 (p) RR 17 4242 4242 0 -1 4194304 100 0 0 0 2000 5 30 4 20 0 1 0"), std::nullopt);

  EXPECT_EQ(parse_unified_cgroup("12:cpuset:/\n0::/user.slice/session-3.scope\n"), "/user.slice/session-3.scope");
  EXPECT_EQ(parse_unified_cgroup("0::/\n"), "/");
  EXPECT_EQ(parse_unified_cgroup("4:memory:/a\n"), std::nullopt);  // v1 alone

  const char* hybrid = "24 30 0:21 / /sys/fs/cgroup rw shared:8 - tmpfs tmpfs rw\n"
                       "36 24 0:32 / /sys/fs/cgroup/unified rw,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
  EXPECT_EQ(parse_cgroup2_mount(hybrid), "/sys/fs/cgroup/unified");
  // A cgroup2 mount of a sub-tree (a container's view) is not the root.
  EXPECT_EQ(parse_cgroup2_mount("40 24 0:32 /sub /mnt/c rw - cgroup2 cgroup2 rw\n"), std::nullopt);

  const char* v1 = "33 32 0:30 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
                   "34 32 0:31 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n";
  EXPECT_EQ(parse_cgroup1_mount(v1, "cpuacct"), "/sys/fs/cgroup/cpu,cpuacct");
  EXPECT_EQ(parse_cgroup1_mount(v1, "memory"), std::nullopt);
  EXPECT_EQ(parse_cgroup1_path("5:memory:/a\n4:cpu,cpuacct:/slurm/job7\n0::/\n", "cpuacct"), "/slurm/job7");
  EXPECT_EQ(parse_cgroup1_path("0::/x\n", "cpuacct"), std::nullopt);

  const auto cpu = parse_cgroup_cpu("usage_usec 1500\nuser_usec 1200\nsystem_usec 300\nnr_periods 0\n");
  ASSERT_TRUE(cpu.has_value());
  EXPECT_EQ(cpu->user_usec, 1200u);
  EXPECT_EQ(cpu->system_usec, 300u);
  EXPECT_EQ(parse_cgroup_cpu("usage_usec 1500\n"), std::nullopt);
}

TEST(Procfs, HugePagesAndClock) {
  const char* smaps = "55d0c0000000-7ffd5f1fe000 ---p 00000000 00:00 0   [rollup]\n"
                      "Rss:               65432 kB\n"
                      "AnonHugePages:     61440 kB\n"
                      "ShmemPmdMapped:        0 kB\n";
  EXPECT_EQ(parse_anon_huge_pages(smaps), 61440u * 1024);
  EXPECT_EQ(parse_anon_huge_pages("Rss: 5 kB\n"), std::nullopt);
  // A count in another unit, or one that overflows in bytes, is no count.
  EXPECT_EQ(parse_anon_huge_pages("AnonHugePages: 60 MB\n"), std::nullopt);
  EXPECT_EQ(parse_anon_huge_pages("AnonHugePages: 18014398509481984 kB\n"), std::nullopt);
  EXPECT_EQ(parse_mem_total("MemTotal: 24 GB\n"), std::nullopt);
  EXPECT_EQ(parse_mem_total("MemTotal: 18014398509481983 kB\n"), 18014398509481983ull * 1024);
  const char* cpuinfo = "processor\t: 0\ncpu MHz\t\t: 2000.000\n\nprocessor\t: 1\ncpu MHz\t\t: 3400.125\n";
  EXPECT_EQ(parse_cpu_mhz(cpuinfo, 1), 3400.125);
  EXPECT_EQ(parse_cpu_mhz(cpuinfo, 0), 2000.0);
  EXPECT_EQ(parse_cpu_mhz(cpuinfo, 2), std::nullopt);
}

// A console window is held open at exit only when the program is alone on
// it and reads from it: started from the file manager, not from a shell,
// and not with its input redirected.
TEST(Console, HeldOpenOnlyWhenAloneOnIt) {
  const struct {
    unsigned attached;
    bool input_is_console;
    bool held;
  } cases[] = {
      {1, true, true},    // a window of its own
      {2, true, false},   // a Command Prompt or PowerShell is attached too
      {3, true, false},   // started by a program started from a shell
      {1, false, false},  // input from a file or a pipe: nobody to press Enter
      {0, false, false},  // no console at all
  };
  for (const auto& c : cases)
    EXPECT_EQ(console_closes_at_exit(c.attached, c.input_is_console), c.held)
        << c.attached << " attached, input from the console: " << c.input_is_console;
}

}  // namespace
