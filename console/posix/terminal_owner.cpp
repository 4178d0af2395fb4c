#include "console/posix/terminal_owner.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "console/vt/cursor_bytes.hpp"
#include "console/screen.hpp"

namespace tarvosian {

namespace {

TerminalOwner* the_owner = nullptr;

// The main flow handles these: their handler only writes the number to the
// self-pipe (and notes an ending signal, for a write that is stuck).
constexpr int NotedSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
// These come from a fault (or abort()): their handler gives the terminal
// back at once and ends by the same signal.
constexpr int CrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int SignalCount = std::size(NotedSignals) + std::size(CrashSignals) + 1;  // and SIGPIPE

struct FoundDisposition {
    int signal_number = 0;
    struct sigaction action {};
};
std::array<FoundDisposition, SignalCount> found_dispositions{};
int taken_signal_count = 0;

int signal_pipe[2] = {-1, -1};
volatile std::sig_atomic_t pending_ending_signal = 0;

// Colours reset, the cursor moved and shown: "ESC[0m ESC[rr;ccH ESC[?25h".
char give_back_bytes[HandOverBytesSize] = {};
volatile std::sig_atomic_t give_back_length = 0;

// A stack of its own for the crash handler, so that a stack overflow can
// still give the terminal back.
alignas(16) char crash_stack[64 * 1024];

bool ends_the_program(int signal_number) {
    return signal_number == SIGTERM || signal_number == SIGHUP || signal_number == SIGINT || signal_number == SIGQUIT;
}

extern "C" void note_signal(int signal_number) {
    const int saved_errno = errno;
    if (ends_the_program(signal_number)) pending_ending_signal = signal_number;
    const auto byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] auto written = ::write(signal_pipe[1], &byte, 1);
    errno = saved_errno;
}

void set_handler(int signal_number, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

bool found_ignored(int signal_number) {
    struct sigaction found {};
    return ::sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

extern "C" void crash_handler(int signal_number) { TerminalOwner::give_back_for_crash(signal_number); }

}  // namespace

bool open_standard_streams() {
    bool input_was_open = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDIN_FILENO) input_was_open = false;
        // The lowest free descriptor is this one: those below are open.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return input_was_open;
}

TerminalOwner::TerminalOwner(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {
    the_owner = this;
    take_signals();
    // The screen is taken with the first frame; until a frame has been
    // prepared its give-back bytes are empty. It is given back after the
    // keyboard, so that a write that sticks cannot keep the keyboard raw.
    push(Take::Screen);
    if (::isatty(input_fd_) == 1 && ::tcgetattr(input_fd_, &found_modes_) == 0 && enter_raw_mode()) {
        push(Take::KeyboardModes);
    }
    set_illegal_call_cleanup(&TerminalOwner::give_back_for_illegal_call);
}

TerminalOwner::~TerminalOwner() {
    give_back(Send::Nothing);
    set_illegal_call_cleanup(nullptr);
    the_owner = nullptr;
}

void TerminalOwner::push(Take take) {
    taken_[static_cast<std::size_t>(taken_count_)] = static_cast<std::sig_atomic_t>(take);
    taken_count_ = taken_count_ + 1;
}

bool TerminalOwner::has_taken(Take take) const {
    for (int i = 0; i < taken_count_; ++i) {
        if (taken_[static_cast<std::size_t>(i)] == static_cast<std::sig_atomic_t>(take)) return true;
    }
    return false;
}

void TerminalOwner::take_signals() {
    if (::pipe(signal_pipe) == 0) {
        for (const int end : signal_pipe) {
            ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
            ::fcntl(end, F_SETFD, FD_CLOEXEC);
        }
    }
    const stack_t alternate{crash_stack, 0, sizeof crash_stack};
    ::sigaltstack(&alternate, nullptr);

    taken_signal_count = 0;
    auto take = [](int signal_number, void (*handler)(int), int flags) {
        FoundDisposition& found = found_dispositions[static_cast<std::size_t>(taken_signal_count++)];
        found.signal_number = signal_number;
        ::sigaction(signal_number, nullptr, &found.action);
        set_handler(signal_number, handler, flags);
    };
    // A closed output must show up as a failed write, not kill the process
    // before it can give the keyboard back.
    take(SIGPIPE, SIG_IGN, 0);
    // A signal that was ignored when the program started (nohup, a job
    // started in the background by a script) stays ignored.
    for (const int signal_number : NotedSignals) {
        if (!found_ignored(signal_number)) take(signal_number, note_signal, 0);
    }
    // The handler is reset to the default action on entry and does not
    // block its signal, so raising it again ends the process.
    for (const int signal_number : CrashSignals) {
        if (!found_ignored(signal_number)) take(signal_number, crash_handler, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    }
    push(Take::Signals);
}

bool TerminalOwner::enter_raw_mode() const {
    termios raw = found_modes_;
    // No echo, no line editing, no signal, flow-control or literal-next keys:
    // every key reaches the program. Enter stays 13 (no ICRNL), and a break
    // arrives as the byte 0. Output processing stays as it was: the program
    // never sends a line feed.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                          IXANY | INPCK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return ::tcsetattr(input_fd_, TCSANOW, &raw) == 0;
}

void TerminalOwner::take_back() {
    // Whoever had the terminal meanwhile may have changed its modes.
    if (has_taken(Take::KeyboardModes)) enter_raw_mode();
}

void TerminalOwner::leave_cursor_at(int row, int column) {
    char bytes[sizeof give_back_bytes];
    const std::string_view prepared = hand_over_bytes(row, column, bytes);
    // A crash handler that comes in between sends nothing rather than half.
    give_back_length = 0;
    std::copy(prepared.begin(), prepared.end(), give_back_bytes);
    give_back_length = static_cast<std::sig_atomic_t>(prepared.size());
}

void TerminalOwner::write_frame(std::string_view frame) {
    while (!frame.empty()) {
        const ssize_t written = ::write(output_fd_, frame.data(), frame.size());
        if (written > 0) {
            frame.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            // Someone made the output non-blocking: wait until it takes more.
            pollfd output{output_fd_, POLLOUT, 0};
            ::poll(&output, 1, 1000);
        } else if (!(written < 0 && errno == EINTR)) {
            output_lost();  // a closed pipe (EPIPE), a terminal gone (EIO), a closed output (EBADF)
        }
        // A write stuck on a terminal that reads nothing is interrupted by
        // an ending signal; writing more could stick again.
        if (pending_ending_signal != 0 && !frame.empty()) ending_signal_while_stuck(pending_ending_signal);
    }
}

int TerminalOwner::signal_fd() const { return signal_pipe[0]; }

int TerminalOwner::next_signal() {
    unsigned char byte = 0;
    return signal_pipe[0] >= 0 && ::read(signal_pipe[0], &byte, 1) == 1 ? byte : 0;
}

// Async-signal-safe: a crash handler calls it too.
void TerminalOwner::give_back(Send send) {
    while (taken_count_ > 0) {
        taken_count_ = taken_count_ - 1;
        switch (static_cast<Take>(taken_[static_cast<std::size_t>(taken_count_)])) {
            case Take::KeyboardModes: ::tcsetattr(input_fd_, TCSANOW, &found_modes_); break;
            case Take::Screen:
                if (send == Send::GiveBackBytes) {
                    write_quietly(std::string_view(give_back_bytes, static_cast<std::size_t>(give_back_length)));
                }
                break;
            case Take::Signals:
                for (int i = 0; i < taken_signal_count; ++i) {
                    const FoundDisposition& found = found_dispositions[static_cast<std::size_t>(i)];
                    ::sigaction(found.signal_number, &found.action, nullptr);
                }
                break;
        }
    }
}

void TerminalOwner::write_quietly(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t written = ::write(output_fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void TerminalOwner::quit(std::string_view last_frame) {
    // The give-back bytes go in the last frame's write.
    std::string bytes(last_frame);
    bytes.append(give_back_bytes, static_cast<std::size_t>(give_back_length));
    write_frame(bytes);
    give_back(Send::Nothing);
}

void TerminalOwner::end_of_input(std::string_view last_frame) {
    quit(last_frame);
    std::exit(EXIT_SUCCESS);
}

void TerminalOwner::output_lost() {
    // Nothing more can be shown; give the keyboard back and end quietly.
    give_back(Send::Nothing);
    std::_Exit(EXIT_FAILURE);
}

void TerminalOwner::ending_signal(int signal_number) {
    give_back(Send::GiveBackBytes);
    die_by(signal_number);
}

void TerminalOwner::ending_signal_while_stuck(int signal_number) {
    give_back(Send::Nothing);
    die_by(signal_number);
}

void TerminalOwner::die_by(int signal_number) {
    // The parent sees the real cause: the process ends by the same signal.
    set_handler(signal_number, SIG_DFL);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    (void)::raise(signal_number);
    std::_Exit(128 + signal_number);  // only if the signal did not end it
}

void TerminalOwner::stop(int last_row) {
    // The shell gets its terminal back as it was, the cursor below the screen.
    char bytes[sizeof give_back_bytes];
    write_quietly(hand_over_bytes(last_row, 1, bytes));
    if (has_taken(Take::KeyboardModes)) ::tcsetattr(input_fd_, TCSANOW, &found_modes_);
    set_handler(SIGTSTP, SIG_DFL);
    (void)::raise(SIGTSTP);  // stops here until SIGCONT
    set_handler(SIGTSTP, note_signal);
    // The kernel drops the stop for a process whose group has no shell to
    // come back to; either way the program goes on, so it takes the
    // keyboard back now.
    take_back();
}

void TerminalOwner::give_back_for_illegal_call() {
    if (the_owner != nullptr) the_owner->give_back(Send::GiveBackBytes);
}

void TerminalOwner::give_back_for_crash(int signal_number) {
    // tcsetattr, write and sigaction only, all safe in a signal handler; the
    // found dispositions include this signal's default action.
    if (the_owner != nullptr) the_owner->give_back(Send::GiveBackBytes);
    (void)::raise(signal_number);  // not blocked here: this ends the process, with its core dump
}

}  // namespace tarvosian
