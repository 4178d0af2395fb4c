#pragma once
// A stand-in for a job-control shell, for tests of a program's stops and
// continues: what a shell does for one job, and no more.

#include <functional>
#include <sys/types.h>

namespace tarvosian::test_support {

// Runs in a process that leads the session of the terminal on its standard
// input. Forks the job into a process group of its own, gives that group the
// terminal (or, with `background`, keeps it in the background until a byte
// comes on `foreground_fd`, then gives it the terminal and a SIGCONT: the
// shell's "fg"), writes the job's pid to `report_fd`, and ends as the job
// ended: with its exit status, or killed by the same signal. `start_job`
// runs in the job's process and does not return (it execs the program).
[[noreturn]] void run_as_job(const std::function<void()>& start_job, int report_fd, bool background, int foreground_fd);

}  // namespace tarvosian::test_support
