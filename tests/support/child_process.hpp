#pragma once
// The program as a child process on a terminal of the test's own: started as
// the session leader of that terminal, or as a job under the stand-in shell.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvosian::test_support {

// How the program is started: as the session leader of the new terminal, or
// under a small stand-in for a shell, in a process group of its own that the
// terminal has in the foreground (so that a stop signal really stops it), or
// that the stand-in keeps in the background until bring_to_foreground().
enum class JobControl { None, Shell, Background };

class ChildProcess {
public:
    // Starts `command` (a program and its arguments) with `terminal_fd` as its
    // controlling terminal and standard streams; `parent_only_fd` is closed in
    // the child (the terminal's master side).
    ChildProcess(const std::vector<std::string>& command, int terminal_fd, int parent_only_fd, JobControl job_control);
    // Kills the child when it is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether the child has ended, reaping it when it just did.
    bool ended();
    // The waitpid status once ended, -1 before.
    int status() const { return status_; }
    bool running() const { return status_ < 0 && pid_ > 0; }
    // The program itself (not the shell stand-in).
    pid_t program_pid() const { return program_pid_; }
    void signal(int signal_number) const;
    // The stand-in shell's "fg"; false when there is no stand-in to ask.
    bool bring_to_foreground() const;

private:
    pid_t pid_ = -1;  // our child: the program, or the shell stand-in
    pid_t program_pid_ = -1;
    int foreground_request_ = -1;  // to the stand-in shell
    int status_ = -1;
};

// A process's state letter from /proc/<pid>/stat ('R', 'S', 'T', ...), 0 when
// it cannot be read.
char process_state(pid_t pid);
// Whether this system shows process states in /proc at all: the tests that
// wait for a program to stop or to sleep skip without it.
bool process_states_shown();
inline constexpr const char* no_process_states =
    "/proc/<pid>/stat is not there: this test needs it to see the program stop or sleep";

// The argument list the exec functions take: `command`'s strings, then a null
// pointer. It points into `command`, which must outlive it.
std::vector<char*> argument_list(const std::vector<std::string>& command);

// A shell command's standard output; its wait status in *status (-1 when it
// could not be started).
std::string output_of(const std::string& command, int* status = nullptr);

// Runs a shell command with this process's standard streams and returns its
// wait status, or -1 when it had not ended within `timeout` (it is killed).
int status_within(const std::string& command, std::chrono::milliseconds timeout);

}  // namespace tarvosian::test_support
