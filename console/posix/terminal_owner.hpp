#pragma once
// The one owner of the terminal for the run. It takes the signals, the
// keyboard's modes and the screen with its hidden cursor, and every way out of
// the program gives back whatever is still taken, in one order: the keyboard
// first, so that a terminal that takes no output cannot keep it raw, then the
// screen. The ways out:
//
//   way out                 sends                              then
//   quit                    last frame + give-back bytes       status 0
//   end of input            last frame + give-back bytes       status 0
//   input failed            last frame + give-back bytes       message, status 1
//   output lost             nothing (the output is gone)       status 1
//   ending signal           give-back bytes, if taken at once  dies by the signal
//   crash signal            give-back bytes, from the handler  dies by the signal
//   illegal call            give-back bytes                    message, status 1
//   stop                    stop bytes (cursor on the last     stopped; taken
//                           row), if taken at once             back on continue
//
// A stop (SIGTSTP) waits until the program is ready to stop, and a continue
// (SIGCONT, also after a SIGSTOP the program never saw) that comes first
// cancels it:
//
//   state          on SIGTSTP       on SIGCONT         when the program is ready
//   running        stop pending     continued          -
//   stop pending   stop pending     continued (void)   gives the terminal back,
//                                                      stopped
//   stopped        -                continued          -
//   continued      stop pending     continued          takes the terminal back,
//                                                      paints it whole, running
//
// Every wait (for a key, for room in the output) is the one place where the
// signals the main flow handles get through, and it lets through those that
// came while descriptors were ready too: no signal is lost between a check
// and a wait, and none waits behind input that never pauses. An ending signal
// wins over everything else that a wait finds.
//
// No flag of an open file description that other programs share is changed:
// a terminal output is written through a description of its own, opened
// afresh and non-blocking; any other output (a pipe, a file, or a terminal
// that cannot be opened again) is written a pipe's atomic piece at a time,
// each only once the wait says there is room. Input is read only as far as
// the system says it holds, so no read blocks when another program takes the
// bytes first.
//
// Where the program asks the terminal where its cursor is (to bound the
// output in flight), an answer may still be on its way at a hand-back: quit,
// end of input, an ending signal and a stop first read the input away until
// the answers awaited are in, for at most AnswerWaitAtHandBack, so that none
// reaches the shell. A crash handler waits for nothing.
//
// The give-back bytes (colours reset, the cursor moved to where the program
// leaves it and shown) are prepared with every frame in a fixed buffer, so
// that a crash handler only calls what is safe there: tcsetattr, write, poll,
// sigaction and raise. "At once" is within a few short waits for room: a
// terminal that takes no output gets nothing.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace tarvosian {

// Makes sure file descriptors 0, 1 and 2 are open before anything else opens
// a file, so that no file of ours can land on them: a closed one is opened on
// /dev/null, read-only, so that writing it fails like a closed pipe. Returns
// false when standard input was closed.
bool open_standard_streams();

// "tarvosian: cannot read the keys: " and the reason for `error`, on standard error.
void report_unreadable_keys(int error);

// How long a hand-back waits at most for the answers still on their way.
inline constexpr std::chrono::milliseconds AnswerWaitAtHandBack{500};

// There is one terminal owner at a time in the process (its signal handlers
// reach it): a second one is a programming error that aborts.
class TerminalOwner {
public:
    using Clock = std::chrono::steady_clock;

    // Takes the signals (all but those found ignored), puts `input_fd` into
    // raw mode when it is a terminal (from the background the shell stops the
    // program until it runs in the foreground), and opens a terminal output
    // afresh for writing.
    TerminalOwner(int input_fd, int output_fd);
    // Gives back whatever is still taken, sending nothing.
    ~TerminalOwner();
    TerminalOwner(const TerminalOwner&) = delete;
    TerminalOwner& operator=(const TerminalOwner&) = delete;

    // Answers awaited at a hand-back: `due` says whether any is still on its
    // way, `take` gets the input read meanwhile.
    void await_answers_at_hand_back(std::function<bool()> due,
                                    std::function<void(const unsigned char*, std::size_t)> take);

    // Where the cursor stands (and is shown) when the terminal is handed back.
    void leave_cursor_at(int row, int column);
    // Writes all of `frame`, waiting while the output takes nothing; the first
    // frame takes the screen. Meanwhile `take_input` is called whenever input
    // comes, so that keys are read (and timed) as they arrive, until it returns
    // false. False when a stop came while it waited: the rest is dropped, and
    // the terminal must be painted afresh after the stop. A lost output and an
    // ending signal end the program here.
    [[nodiscard]] bool write_frame(std::string_view frame, const std::function<bool()>& take_input = {});

    enum class Woken { Input, Deadline, Signal };
    // Waits until `input_fd` has input, `deadline` passes (no deadline: no
    // limit) or a signal that the main flow handles comes. An ending signal
    // ends the program here; the others are kept for take_requests.
    Woken wait_for_input(std::optional<Clock::time_point> deadline);

    // Reads into `buffer` what input there is, never waiting for more.
    struct Read {
        enum class Kind { Bytes, Nothing, End, Failed } kind;
        std::size_t count = 0;
        int error = 0;  // the errno of a failed read
    };
    Read read_input(unsigned char* buffer, std::size_t size);

    // What the signals asked for since the last call: of a stop and a
    // continue only the newest counts.
    enum class Job { None, Stop, Continue };
    struct Requests {
        Job job = Job::None;
        bool resized = false;
    };
    Requests take_requests();

    // The ways out.
    void quit(std::string_view last_frame);
    [[noreturn]] void end_of_input(std::string_view last_frame);
    // A read failed for another reason than the end of input: `error` is its
    // errno, named in the message.
    [[noreturn]] void input_failed(int error, std::string_view last_frame);
    [[noreturn]] void output_lost();
    [[noreturn]] void ending_signal(int signal_number);
    // The terminal is given back for a stop, the cursor shown at the start of
    // row `last_row`, and the program stops until it is continued. The caller
    // then takes the terminal back, as after any continue.
    void stop(int last_row);
    // After a stop, or a stop from outside that the program never saw: the
    // keyboard goes into raw mode again.
    void take_back();

    // What the crash handler runs: the terminal given back, the signal raised again.
    static void give_back_for_crash(int signal_number);

private:
    struct Ready {
        bool input = false;
        bool output = false;
        bool signal = false;
    };
    Ready wait_for(bool input, bool output, std::optional<Clock::time_point> deadline);
    void read_away_answers();
    static void give_back_for_illegal_call();

    std::function<bool()> answers_due_;
    std::function<void(const unsigned char*, std::size_t)> take_answers_;
};

}  // namespace tarvosian
