#pragma once
// The real program on a real pseudo-terminal: keys go in at the master side,
// and everything the program writes is kept and fed into a terminal emulator.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "tests/support/virtual_terminal.hpp"

namespace tarvosian::test_support {

using namespace std::chrono_literals;

// How the program is started: as the session leader of the new terminal, or
// under a small stand-in for a shell, in a process group of its own that the
// terminal has in the foreground (so that a stop signal really stops it), or
// that the stand-in keeps in the background until bring_to_foreground().
enum class JobControl { None, Shell, Background };

class PtySession {
public:
    PtySession(const char* program, int rows = 25, int columns = 80, JobControl job_control = JobControl::None)
        : PtySession(std::vector<std::string>{program}, rows, columns, job_control) {}
    // The program and its arguments, such as a wrapper that runs it.
    PtySession(const std::vector<std::string>& command, int rows, int columns, JobControl job_control);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Writes the keys, reading what the program writes meanwhile, so that a
    // long stream cannot block either side.
    void type(std::string_view keys);
    // Everything that arrives within `quiet` of the last byte (or within `quiet`
    // at all), fed to the emulator.
    std::string read_for(std::chrono::milliseconds quiet);
    // Reads until the emulator's screen satisfies `done`; false on timeout.
    bool wait_until(const std::function<bool(const VirtualTerminal&)>& done,
                    std::chrono::milliseconds timeout = 3000ms);
    // Reads until the terminal shows the model (what fits of it).
    bool wait_for_screen(const ScreenModel& expected, std::chrono::milliseconds timeout = 3000ms);
    // Waits for the process to end and reads the rest of its output; returns
    // the waitpid status, or -1 when it did not end in time.
    int wait_exit(std::chrono::milliseconds timeout = 3000ms);
    // The same without reading what the program writes: its writes may stay stuck.
    int wait_exit_unread(std::chrono::milliseconds timeout);
    void resize(int rows, int columns);
    // Sends a signal to the program itself.
    void signal(int signal_number) const;
    // Waits until the program is stopped (by a stop signal); false on timeout.
    bool wait_stopped(std::chrono::milliseconds timeout = 3000ms);
    // Waits until the program sleeps (in a wait of its own, not stopped,
    // not running); false on timeout. What it writes meanwhile is read.
    bool wait_sleeping(std::chrono::milliseconds timeout = 3000ms);
    // The program's state letter from /proc/<pid>/stat ('R', 'S', 'T', ...),
    // 0 when it cannot be read.
    char state() const;
    // The stand-in shell's "fg": the job gets the terminal and a SIGCONT.
    void bring_to_foreground();
    // Closes the master side: the terminal hangs up under the program.
    void hang_up();
    // The terminal takes no more output, as after XOFF, until restart_output.
    void stop_output() const;
    void restart_output() const;
    // Reads at most `count` bytes of what the program wrote, without waiting.
    std::size_t read_at_most(std::size_t count);
    // Reads what the program writes for `time`.
    void read_during(std::chrono::milliseconds time);

    // The file status flags (O_NONBLOCK, ...) of the terminal's open file
    // description that the program got at its start, shared with this process.
    int shared_description_flags() const;

    termios modes() const;
    const termios& modes_at_start() const { return modes_at_start_; }
    const VirtualTerminal& terminal() const { return terminal_; }
    const std::string& output() const { return output_; }
    // The program itself (not the shell stand-in), for reading its /proc entries.
    pid_t pid() const { return program_pid_; }
    int master_fd() const { return master_; }
    bool running() const { return status_ < 0 && pid_ > 0; }

private:
    std::size_t read_available(std::chrono::milliseconds wait, std::size_t at_most = 65536);

    int master_ = -1;
    int slave_ = -1;  // kept open so the terminal outlives the program
    pid_t pid_ = -1;  // our child: the program, or the shell stand-in
    pid_t program_pid_ = -1;
    int foreground_request_ = -1;  // to the stand-in shell, for bring_to_foreground
    int status_ = -1;
    termios modes_at_start_{};
    VirtualTerminal terminal_;
    std::string output_;
};

// The argument list the exec functions take: `command`'s strings, then a null
// pointer. It points into `command`, which must outlive it.
std::vector<char*> argument_list(const std::vector<std::string>& command);

// A shell command's standard output; its wait status in *status (-1 when it
// could not be started).
std::string output_of(const std::string& command, int* status = nullptr);

// Runs a shell command with this process's standard streams and returns its
// wait status, or -1 when it had not ended within `timeout` (it is killed).
int status_within(const std::string& command, std::chrono::milliseconds timeout);

// Two termios are the same in every field a program may change.
bool same_modes(const termios& a, const termios& b);

}  // namespace tarvosian::test_support
