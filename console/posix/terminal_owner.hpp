#pragma once
// The one owner of the terminal for the run. Whatever it takes (signal
// dispositions, the keyboard's modes, the screen with its hidden cursor) is
// pushed on one stack together with its give-back, and every way out of the
// program pops that stack, newest first. The ways out:
//
//   way out                 sends                              then
//   quit                    last frame + give-back bytes       status 0
//   end of input            last frame + give-back bytes       status 0
//   output lost             nothing (the output is gone)       status 1
//   ending signal           give-back bytes                    dies by the signal
//   ending signal, stuck    nothing (the write would stick)    dies by the signal
//   crash signal            give-back bytes, from the handler  dies by the signal
//   illegal call            give-back bytes                    message, status 1
//   stop                    stop bytes (cursor on the last     stopped; taken
//                           row); the stack is kept            back on continue
//
// The give-back bytes (colours reset, the cursor moved to where the program
// leaves it and shown) are prepared with every frame in a fixed buffer, so
// that a crash handler only calls what is safe there: tcsetattr, write,
// sigaction and raise. The keyboard is given back before the bytes are
// written, so that a terminal that takes no output cannot keep it raw.

#include <array>
#include <csignal>
#include <string_view>
#include <termios.h>

namespace tarvosian {

// Makes sure file descriptors 0, 1 and 2 are open before anything else opens
// a file, so that no pipe or terminal of ours can land on them: a closed one
// is opened on /dev/null, read-only, so that reading it is the end of input
// and writing it fails like a closed pipe. Returns false when standard input
// was closed.
bool open_standard_streams();

class TerminalOwner {
public:
    // Takes the signals (all but those found ignored) and, when `input_fd` is
    // a terminal, puts it into raw mode.
    TerminalOwner(int input_fd, int output_fd);
    // Gives back whatever is still taken, sending nothing.
    ~TerminalOwner();
    TerminalOwner(const TerminalOwner&) = delete;
    TerminalOwner& operator=(const TerminalOwner&) = delete;

    // Where the cursor stands (and is shown) when the terminal is handed back.
    void leave_cursor_at(int row, int column);
    // Writes all of `frame`; the first frame takes the screen. A lost output
    // and an ending signal that comes while the write is stuck end the program.
    void write_frame(std::string_view frame);

    // The read end of the self-pipe the signal handlers write their numbers
    // to, and the next number on it (0 when there is none).
    int signal_fd() const;
    int next_signal();

    // The ways out.
    void quit(std::string_view last_frame);
    [[noreturn]] void end_of_input(std::string_view last_frame);
    [[noreturn]] void output_lost();
    [[noreturn]] void ending_signal(int signal_number);
    // The terminal is given back for a stop: the cursor shown at the start
    // of row `last_row`, the keyboard's modes as found. The program stops
    // until it is continued, then takes the keyboard back; the next frame
    // must repaint everything.
    void stop(int last_row);
    // After a stop, or a stop from outside that the program never saw:
    // the keyboard goes into raw mode again.
    void take_back();

    // What the crash handler runs: the terminal given back, the signal raised again.
    static void give_back_for_crash(int signal_number);

private:
    enum class Take : unsigned char { Signals, Screen, KeyboardModes };
    enum class Send { Nothing, GiveBackBytes };

    void take_signals();
    bool enter_raw_mode() const;
    void push(Take take);
    bool has_taken(Take take) const;
    void give_back(Send send);
    void write_quietly(std::string_view bytes) const;
    [[noreturn]] void ending_signal_while_stuck(int signal_number);
    [[noreturn]] static void die_by(int signal_number);
    static void give_back_for_illegal_call();

    int input_fd_;
    int output_fd_;
    termios found_modes_{};
    // The stack of takes; a crash handler reads it too.
    std::array<volatile std::sig_atomic_t, 3> taken_{};
    volatile std::sig_atomic_t taken_count_ = 0;
};

}  // namespace tarvosian
