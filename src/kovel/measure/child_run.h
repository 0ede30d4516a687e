// The calibration child's run: the benchmark search as the benchmark
// program makes it, kept on the fastest kind of CPU where the machine has
// several, with the conditions of the search read just outside the
// interval that solve times.
#pragma once

// The calibration child's work: runs the benchmark search once and writes
// its answer to descriptor `fd`; returns the exit status the child ends
// with.
int answer_calibration_child(int fd);
