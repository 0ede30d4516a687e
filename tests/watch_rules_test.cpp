// The stop rules of the watcher, fed looks of made-up readings, on every
// system: no process runs, no time passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/watch_rules.h"

namespace {

using namespace platform;

constexpr std::uint64_t MIB = 1024 * 1024;

// A look at `wall` seconds: the tree's CPU seconds and processes alive.
Look at(double wall, double cpu, std::size_t alive) {
  Look l;
  l.wall = wall;
  l.cpu = cpu;
  l.alive = alive;
  return l;
}
// The same once the command's own process has ended.
Look ended(Look l) {
  // The look is taken by value, so these helpers nest around at(). The alive count is left alone:
  // a main process that has ended with alive at 2 means children are still running.
  l.main_ended = true;
  return l;
}
// The count covers this look only and is not a running total: a second interrupt is written as
// another look with count 1, while a look built by at() alone brings no new one.
Look interrupted(Look l, int count, int signal) {
  l.interrupts = count;
  l.interrupt_signal = signal;
  return l;
}
Look holding(Look l, std::uint64_t memory) {
  l.memory = memory;
  return l;
}

// Stands for the system enforcing the limit itself. The stop is then MemoryLimit even though the
// last reading, 60 MiB, was only at the limit and the tree is already gone.
Look reached(Look l) {
  l.memory_limit_reached = true;
  return l;
}

struct Step {
  Look look;
  Act act;
  // Compared only when the step expects Terminate. It is the interrupt's own number when one is
  // passed on, and 0 when a limit or leftover children cause the request.
  int signal = 0;
  double wait = -1;  // the wait expected before the next look, where it is checked
};

struct Case {
  const char* what;
  WatchLimits limits;
  // When false, reaching a limit is answered with Kill at once. An interrupt is still answered
  // with Terminate and given the grace, as in the last case: interrupted at 1, killed at 2.
  bool asks_first;
  std::vector<Step> steps;
  // Stays None when the command ended by itself, even if children it left behind had to be
  // terminated.
  Stop stop;
  bool killed;
  std::size_t left_behind = 0;
  // The CPU reading of the look that decided the stop, not of the last look: the exact-limit case
  // expects 10.0 although later looks read 10.4. Left empty, it is not checked.
  std::optional<double> stop_cpu = std::nullopt;
};

// Cases aimed at another rule pass a CPU limit of 100, which their readings never come near, so
// that only the rule under test can fire.
WatchLimits limits(double cpu, double grace = 1, std::optional<double> wall = std::nullopt,
                   std::optional<std::uint64_t> memory = std::nullopt) {
  WatchLimits l;
  l.cpu_seconds = cpu;
  l.grace_seconds = grace;
  l.wall_seconds = wall;
  l.memory_bytes = memory;
  return l;
}

// Each case's looks in turn, on 2 CPUs, and what each answers; then what
// the rules say stopped the command.
TEST(StopRules, EachLookAnswersWhatToDoNext) {
  // The expected waits shrink towards a limit. With 0.1 CPU seconds left, two CPUs could use them
  // up in 0.05 s, and half of that gives 0.025. With 0.1 s of wall time left, half gives 0.05.
  // During the grace the wait ends no later than the grace does: asked at 10 with a grace of 1,
  // the look at 10.99 waits 0.01.
  const Case cases[] = {
      {"far from the limit, then near it, then ended by itself",
       limits(10),
       true,
       {{at(1, 1, 1), Act::Nothing, 0, 0.5},
        {at(9, 9.9, 3), Act::Nothing, 0, 0.025},
        {at(9.5, 9.99, 1), Act::Nothing, 0, SHORTEST_LOOK},
        {ended(at(9.6, 9.995, 0)), Act::Done}},
       Stop::None,
       false},
      {"the CPU limit reached exactly, the grace run out",
       limits(10, 1),
       true,
       {{at(10, 10, 2), Act::Terminate, 0, TERMINATING_LOOK},
        {at(10.5, 10.2, 2), Act::Nothing, 0, TERMINATING_LOOK},
        {at(10.99, 10.4, 2), Act::Nothing, 0, 0.01},
        {at(11, 10.4, 2), Act::Kill, 0, KILLING_LOOK},
        {ended(at(11.01, 10.4, 1)), Act::Kill},
        {ended(at(11.02, 10.4, 0)), Act::Done}},
       Stop::CpuLimit,
       true,
       0,
       10.0},
      {"ended within the grace",
       limits(10, 2),
       true,
       {{at(10.5, 10.01, 1), Act::Terminate},
        {at(12.4, 10.02, 1), Act::Nothing},
        {ended(at(12.45, 10.02, 0)), Act::Done}},
       Stop::CpuLimit,
       false,
       0,
       10.01},
      {"an interrupt passed on, then a second one",
       limits(100, 5),
       true,
       {{interrupted(at(1, 1, 1), 1, 2), Act::Terminate, 2},
        {at(1.2, 1.1, 1), Act::Nothing},
        {interrupted(at(1.3, 1.1, 1), 1, 2), Act::Kill}},
       Stop::Interrupted,
       true},
      {"a burst of interrupts in one look",
       limits(100, 5),
       true,
       {{interrupted(at(1, 1, 1), 100, 15), Act::Kill}},
       Stop::Interrupted,
       true},
      {"the command ended and left children running",
       limits(100, 1),
       true,
       {{ended(at(2, 3, 2)), Act::Terminate, 0},
        {ended(at(2.1, 3, 0)), Act::Done}},
       Stop::None,
       false,
       2,
       3.0},
      {"memory at the limit, then over it",
       limits(100, 1, std::nullopt, 60 * MIB),
       true,
       {{holding(at(1, 1, 1), 60 * MIB), Act::Nothing},
        {at(1.1, 1.1, 1), Act::Nothing},
        {holding(at(1.2, 1.2, 1), 90 * MIB), Act::Terminate}},
       Stop::MemoryLimit,
       false},
      {"the system held the tree to its memory limit and ended it",
       limits(100, 1, std::nullopt, 60 * MIB),
       true,
       {{holding(at(1, 1, 1), 60 * MIB), Act::Nothing}, {reached(ended(at(1.1, 1.2, 0))), Act::Done}},
       Stop::MemoryLimit,
       false,
       0,
       1.2},
      {"the wall limit",
       limits(100, 1, 3.0),
       true,
       {{at(2.9, 0.1, 1), Act::Nothing, 0, 0.05},
        {at(3.0, 0.1, 1), Act::Terminate}},
       Stop::WallLimit,
       false},
      {"a limit crossed as the first interrupt comes: the limit stops it, with its grace",
       limits(10, 1),
       true,
       {{interrupted(at(10, 10, 1), 1, 2), Act::Terminate, 0},
        {at(10.2, 10, 1), Act::Nothing}},
       Stop::CpuLimit,
       false},
      {"no request to terminate reaches the command: a limit kills at once",
       limits(10, 1),
       false,
       {{at(10, 10, 1), Act::Kill}, {ended(at(10.01, 0, 0)), Act::Done}},
       Stop::CpuLimit,
       true},
      {"no request reaches it, but the console's interrupt did: the grace holds",
       limits(10, 1),
       false,
       {{interrupted(at(1, 1, 1), 1, 2), Act::Terminate, 2},
        {at(1.5, 1, 1), Act::Nothing},
        {at(2, 1, 1), Act::Kill}},
       Stop::Interrupted,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One object sees all looks of a case in order, because the answers depend on earlier ones:
    // the grace runs from the look that answered Terminate, and a second interrupt kills only
    // after a first.
    StopRules rules(c.limits, 2, c.asks_first);
    for (std::size_t i = 0; i < c.steps.size(); i++) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("look " + std::to_string(i + 1));
      const Next next = rules.next(s.look);
      EXPECT_EQ(next.act, s.act);
      if (s.act == Act::Terminate) {
        EXPECT_EQ(next.signal, s.signal);
      }
      if (s.wait >= 0) {
        EXPECT_NEAR(next.wait, s.wait, 1e-9);
      }
      // These bounds hold for every step, including those that give no expected wait. Only Done
      // may answer with less than the shortest look, since no further look follows it.
      EXPECT_GE(next.wait, next.act == Act::Done ? 0 : SHORTEST_LOOK);
      EXPECT_LE(next.wait, LONGEST_LOOK);
    }
    EXPECT_EQ(rules.stop(), c.stop);
    EXPECT_EQ(rules.killed(), c.killed);
    EXPECT_EQ(rules.left_behind(), c.left_behind);
    if (c.stop_cpu) {
      EXPECT_EQ(rules.stop_cpu(), c.stop_cpu);
    }
    // Reads the signal from the first look, so a case that ends as Interrupted must have its first
    // interrupt there. When a limit wins over an interrupt in the same look, the expected signal
    // is 0.
    EXPECT_EQ(rules.interrupt_signal(), c.stop == Stop::Interrupted ? c.steps[0].look.interrupt_signal : 0);
  }
}

}  // namespace
