#pragma once
// The real program on a real pseudo-terminal: keys go in at the master side,
// and everything the program writes is kept and fed into a terminal emulator.
// It puts together the parts: the child process (started alone or under the
// stand-in shell), the pty pump and the emulator.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/pty_pump.hpp"
#include "tests/support/virtual_terminal.hpp"

namespace tarvosian::test_support {

using namespace std::chrono_literals;

class PtySession {
public:
    PtySession(const char* program, int rows = 25, int columns = 80, JobControl job_control = JobControl::None)
        : PtySession(std::vector<std::string>{program}, rows, columns, job_control) {}
    // The program and its arguments, such as a wrapper that runs it.
    PtySession(const std::vector<std::string>& command, int rows, int columns, JobControl job_control);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // From now on the terminal answers as a terminal does (the cursor
    // reports of the emulator), as soon as it reads the question; or, with
    // false, holds its answers again.
    void answer_questions(bool answers = true) { answers_ = answers; }
    // Sends the answers held so far.
    void send_held_answers();
    // Bytes in the terminal's input queue that nobody has read.
    int unread_input() const;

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
    // 0 when it cannot be read (see process_states_shown).
    char state() const { return process_state(child_.program_pid()); }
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

    termios modes() const { return pump_.modes(); }
    const termios& modes_at_start() const { return modes_at_start_; }
    const VirtualTerminal& terminal() const { return terminal_; }
    const std::string& output() const { return output_; }
    // The program itself (not the shell stand-in), for reading its /proc entries.
    pid_t pid() const { return child_.program_pid(); }
    int master_fd() const { return pump_.master_fd(); }
    bool running() const { return child_.running(); }

private:
    // The emulator and the record of the output, before the pump that fills them.
    VirtualTerminal terminal_;
    std::string output_;
    bool answers_ = false;
    std::string held_answers_;
    PtyPump pump_;
    termios modes_at_start_{};
    // Last, so that it is killed before the terminal closes under it.
    ChildProcess child_;
};

// argument_list, output_of and status_within come with the child process,
// same_modes with the pump.

}  // namespace tarvosian::test_support
