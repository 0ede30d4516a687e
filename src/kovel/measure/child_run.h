// The calibration child's run: the benchmark search as the benchmark
// program makes it, kept on the fastest kind of CPU where the machine has
// several, with the conditions of the search read just outside the
// interval that solve times.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kovel/report/model.h"
#include "platform/machine.h"

// The share of the time of the CPUs the run was not seen on that was busy
// between two readings of each CPU's time: the other programs' load, with
// a program that shared the run's own CPU left to the wall time to show.
// Nothing where no other CPU is known.
std::optional<double> others_busy_share(const std::vector<platform::CpuTimesOf>& before,
                                        const std::vector<platform::CpuTimesOf>& after,
                                        const std::vector<int>& run_cpus);

// The same where the system tells only all CPUs' time: all CPUs' busy time
// less the run's own (`own_ms`), over all CPUs' time less the run's wall
// time, the one CPU it held.
std::optional<double> others_busy_of_all(const platform::CpuTimes& before, const platform::CpuTimes& after,
                                         std::uint64_t own_ms, std::int64_t wall_ms);

// A run's record with what the parent saw while it waited: the CPUs the
// child was seen on, and the clocks of those CPUs, read about once a
// second.
RunRecord with_parent_samples(RunRecord run, std::vector<int> seen, const std::vector<double>& clocks);

// The calibration child's work: runs the benchmark search once and writes
// its answer to descriptor `fd`; returns the exit status the child ends
// with.
int answer_calibration_child(int fd);
