#include "console/posix/terminal_owner.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>
#if __has_include(<sys/signalfd.h>)
#include <sys/signalfd.h>
#endif

#include "console/screen.hpp"
#include "console/vt/cursor_bytes.hpp"

namespace tarvosian {

namespace {

// The main flow handles these: they are blocked except while it waits, and
// their handler only notes what they ask for.
constexpr int NotedSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
// These come from a fault (or abort()): their handler gives the terminal
// back at once and ends by the same signal.
constexpr int CrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Everything the owner holds, in one place, since the signal handlers reach
// it too. Whatever a handler reads or writes is a volatile sig_atomic_t.
struct OwnedTerminal {
    bool owned = false;
    int input_fd = -1;
    int output_fd = -1;
    bool keyboard_is_terminal = false;
    termios found_modes{};
    int found_output_flags = 0;
    // The signal mask while waiting: the one found, with the noted signals let through.
    sigset_t waiting_mask{};
    // Readable while a stop is pending, which then stays blocked until the
    // program is ready to stop: -1 where the system has no such descriptor
    // (or none is free), and a handler takes the stop instead.
    int pending_stop_fd = -1;

    // What is taken now.
    volatile std::sig_atomic_t keyboard_taken = 0;
    volatile std::sig_atomic_t output_flags_taken = 0;
    // Colours reset, the cursor moved and shown: "ESC[0m ESC[rr;ccH ESC[?25h".
    char give_back_bytes[HandOverBytesSize] = {};
    volatile std::sig_atomic_t give_back_length = 0;

    // What the noted signals asked for.
    volatile std::sig_atomic_t ending_signal = 0;
    volatile std::sig_atomic_t job = 0;  // a TerminalOwner::Job
    volatile std::sig_atomic_t resized = 0;

    // A stack of its own for the crash handler, so that a stack overflow can
    // still give the terminal back.
    alignas(16) char crash_stack[64 * 1024] = {};
};

OwnedTerminal terminal;

extern "C" void note_signal(int signal_number) {
    switch (signal_number) {
        case SIGTSTP: terminal.job = static_cast<std::sig_atomic_t>(TerminalOwner::Job::Stop); break;
        case SIGCONT: terminal.job = static_cast<std::sig_atomic_t>(TerminalOwner::Job::Continue); break;
        case SIGWINCH: terminal.resized = 1; break;
        default: terminal.ending_signal = signal_number;
    }
}

extern "C" void crash_handler(int signal_number) { TerminalOwner::give_back_for_crash(signal_number); }

void set_handler(int signal_number, void (*handler)(int), int flags = 0) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;  // no SA_RESTART: a signal ends the wait it comes in
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

bool found_ignored(int signal_number) {
    struct sigaction found = {};
    return ::sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

void take_signals() {
    // A closed output must show up as a failed write, not kill the process
    // before it can give the keyboard back.
    set_handler(SIGPIPE, SIG_IGN);
    sigset_t noted;
    sigemptyset(&noted);
    // A signal that was ignored when the program started (nohup, a job
    // started in the background by a script) stays ignored.
    for (const int signal_number : NotedSignals) {
        if (found_ignored(signal_number)) continue;
        sigaddset(&noted, signal_number);
        set_handler(signal_number, note_signal);
    }
    ::sigprocmask(SIG_BLOCK, &noted, &terminal.waiting_mask);
    for (const int signal_number : NotedSignals) sigdelset(&terminal.waiting_mask, signal_number);
#if __has_include(<sys/signalfd.h>)
    // A stop that stays pending until the program stops by it needs no
    // handler, and a continue that comes first drops it: the newer of the two
    // counts, with no race.
    if (sigismember(&noted, SIGTSTP) == 1) {
        sigset_t stop_signal;
        sigemptyset(&stop_signal);
        sigaddset(&stop_signal, SIGTSTP);
        terminal.pending_stop_fd = ::signalfd(-1, &stop_signal, SFD_NONBLOCK | SFD_CLOEXEC);
        if (terminal.pending_stop_fd >= 0) {
            set_handler(SIGTSTP, SIG_DFL);
            sigaddset(&terminal.waiting_mask, SIGTSTP);
        }
    }
#endif

    const stack_t alternate{terminal.crash_stack, 0, sizeof terminal.crash_stack};
    ::sigaltstack(&alternate, nullptr);
    // The handler is reset to the default action on entry and does not
    // block its signal, so raising it again ends the process.
    for (const int signal_number : CrashSignals) {
        if (!found_ignored(signal_number)) {
            set_handler(signal_number, crash_handler, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
        }
    }
}

void enter_raw_mode() {
    termios raw = terminal.found_modes;
    // No echo, no line editing, no signal, flow-control or literal-next keys:
    // every key reaches the program. Enter stays 13 (no ICRNL), and a break
    // arrives as the byte 0. No output processing: the bytes arrive as sent.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                          IXANY | INPCK);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal.keyboard_taken = 1;
    // In the background this stops the program (SIGTTOU) until the shell puts
    // it in the foreground, and then goes on: no handler can interrupt it, as
    // the signals the program handles are blocked here.
    (void)::tcsetattr(terminal.input_fd, TCSANOW, &raw);
}

void make_output_non_blocking() {
    const int flags = ::fcntl(terminal.output_fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) return;
    terminal.found_output_flags = flags;
    terminal.output_flags_taken = 1;
    ::fcntl(terminal.output_fd, F_SETFL, flags | O_NONBLOCK);
}

// Sends what it can of `bytes` to an output that may take nothing, waiting a
// few times for room, so that no way out hangs on it.
void write_briefly(std::string_view bytes) {
    int waits_left = 5;
    while (!bytes.empty()) {
        const ssize_t written = ::write(terminal.output_fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN && waits_left-- > 0) {
            pollfd output{terminal.output_fd, POLLOUT, 0};
            ::poll(&output, 1, 20);
        } else if (!(written < 0 && errno == EINTR)) {
            return;
        }
    }
}

// Async-signal-safe: a crash handler calls it too.
void give_back(std::string_view bytes) {
    if (terminal.keyboard_taken != 0) {
        terminal.keyboard_taken = 0;
        ::tcsetattr(terminal.input_fd, TCSANOW, &terminal.found_modes);
    }
    write_briefly(bytes);
    if (terminal.output_flags_taken != 0) {
        terminal.output_flags_taken = 0;
        ::fcntl(terminal.output_fd, F_SETFL, terminal.found_output_flags);
    }
}

std::string_view prepared_give_back_bytes() {
    return {terminal.give_back_bytes, static_cast<std::size_t>(terminal.give_back_length)};
}

[[noreturn]] void die_by(int signal_number) {
    // The parent sees the real cause: the process ends by the same signal.
    set_handler(signal_number, SIG_DFL);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    (void)::raise(signal_number);
    std::_Exit(128 + signal_number);  // only if the signal did not end it
}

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

TerminalOwner::TerminalOwner(int input_fd, int output_fd) {
    if (terminal.owned) {
        (void)std::fputs("a second owner of the terminal\n", stderr);
        std::abort();
    }
    terminal.owned = true;
    terminal.input_fd = input_fd;
    terminal.output_fd = output_fd;
    terminal.give_back_length = 0;
    terminal.ending_signal = 0;
    terminal.job = 0;
    terminal.resized = 0;
    take_signals();
    terminal.keyboard_is_terminal = ::isatty(input_fd) == 1 && ::tcgetattr(input_fd, &terminal.found_modes) == 0;
    // The keyboard before the output: stopped in the background, the
    // program leaves the shell's output as it was.
    take_back();
    set_illegal_call_cleanup(&TerminalOwner::give_back_for_illegal_call);
}

TerminalOwner::~TerminalOwner() {
    give_back({});
    if (terminal.pending_stop_fd >= 0) ::close(terminal.pending_stop_fd);
    terminal.pending_stop_fd = -1;
    set_illegal_call_cleanup(nullptr);
    terminal.owned = false;
}

void TerminalOwner::take_back() {
    if (terminal.keyboard_is_terminal) enter_raw_mode();
    make_output_non_blocking();
}

void TerminalOwner::leave_cursor_at(int row, int column) {
    char bytes[sizeof terminal.give_back_bytes];
    const std::string_view prepared = hand_over_bytes(row, column, bytes);
    // A crash handler that comes in between sends nothing rather than half.
    terminal.give_back_length = 0;
    std::copy(prepared.begin(), prepared.end(), terminal.give_back_bytes);
    terminal.give_back_length = static_cast<std::sig_atomic_t>(prepared.size());
}

TerminalOwner::Woken TerminalOwner::wait_for(int fd, Direction direction, std::optional<Clock::time_point> deadline) {
    for (;;) {
        // A pending stop shows as input on its descriptor.
        fd_set readable;
        fd_set writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_SET(fd, direction == Direction::Input ? &readable : &writable);
        const int stop_fd = terminal.pending_stop_fd;
        if (stop_fd >= 0) FD_SET(stop_fd, &readable);
        timespec timeout{};
        if (deadline) {
            const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            timeout.tv_sec = static_cast<time_t>(seconds.count());
            timeout.tv_nsec = static_cast<long>(std::chrono::nanoseconds(left - seconds).count());
        }
        // The noted signals get through only here, so none comes unseen
        // between a look at the requests and the wait.
        const int ready = ::pselect(std::max(fd, stop_fd) + 1, &readable, &writable, nullptr,
                                    deadline ? &timeout : nullptr, &terminal.waiting_mask);
        if (ready < 0 && errno == EINTR) {
            if (terminal.ending_signal != 0) ending_signal(terminal.ending_signal);
            if (terminal.job != 0 || terminal.resized != 0) return Woken::Signal;
            continue;
        }
        if (ready > 0 && stop_fd >= 0 && FD_ISSET(stop_fd, &readable)) {
            terminal.job = static_cast<std::sig_atomic_t>(Job::Stop);
            return Woken::Signal;
        }
        if (ready == 0) return Woken::Deadline;
        return Woken::Input;  // or an error: the read or write after it tells
    }
}

TerminalOwner::Woken TerminalOwner::wait_for_input(std::optional<Clock::time_point> deadline) {
    return wait_for(terminal.input_fd, Direction::Input, deadline);
}

TerminalOwner::Requests TerminalOwner::take_requests() {
    // The noted signals are blocked here: no handler changes these meanwhile.
    const Requests requests{static_cast<Job>(terminal.job), terminal.resized != 0};
    terminal.job = static_cast<std::sig_atomic_t>(Job::None);
    terminal.resized = 0;
    return requests;
}

bool TerminalOwner::write_frame(std::string_view frame) {
    while (!frame.empty()) {
        const ssize_t written = ::write(terminal.output_fd, frame.data(), frame.size());
        if (written > 0) {
            frame.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            // The output takes nothing now (its queue is full, or the terminal
            // was stopped with XOFF): wait for room, or for a signal.
            if (wait_for(terminal.output_fd, Direction::Output, std::nullopt) == Woken::Signal &&
                terminal.job == static_cast<std::sig_atomic_t>(Job::Stop)) {
                return false;
            }
        } else if (!(written < 0 && errno == EINTR)) {
            output_lost();  // a closed pipe (EPIPE), a terminal gone (EIO), a closed output (EBADF)
        }
    }
    return true;
}

void TerminalOwner::quit(std::string_view last_frame) {
    // The give-back bytes go in the last frame's write. A stop that comes
    // while it waits for room ends it there: the program is ending anyway.
    std::string bytes(last_frame);
    bytes.append(prepared_give_back_bytes());
    (void)write_frame(bytes);
    give_back({});
}

void TerminalOwner::end_of_input(std::string_view last_frame) {
    quit(last_frame);
    std::exit(EXIT_SUCCESS);
}

void TerminalOwner::input_failed(int error, std::string_view last_frame) {
    quit(last_frame);
    (void)std::fprintf(stderr, "tarvosian: cannot read the keys: %s\n", std::strerror(error));
    std::exit(EXIT_FAILURE);
}

void TerminalOwner::output_lost() {
    // Nothing more can be shown; give the keyboard back and end quietly.
    give_back({});
    std::_Exit(EXIT_FAILURE);
}

void TerminalOwner::ending_signal(int signal_number) {
    give_back(prepared_give_back_bytes());
    die_by(signal_number);
}

void TerminalOwner::stop(int last_row) {
    // The shell gets its terminal back as it was, the cursor below the screen.
    char bytes[sizeof terminal.give_back_bytes];
    give_back(hand_over_bytes(last_row, 1, bytes));
    sigset_t stop_signal;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, SIGTSTP);
    if (terminal.pending_stop_fd < 0) {
        // A handler took the stop: it is raised again unless a continue came
        // meanwhile. Continues get through from here on, so that the stop
        // drops none that waits unseen; kill, not raise, which blocks every
        // signal around the call. A continue that comes in the very moment
        // of the kill is lost.
        set_handler(SIGTSTP, SIG_DFL);
        sigset_t continue_signal;
        sigemptyset(&continue_signal);
        sigaddset(&continue_signal, SIGCONT);
        ::sigprocmask(SIG_UNBLOCK, &continue_signal, nullptr);
        if (terminal.job != static_cast<std::sig_atomic_t>(Job::Continue)) (void)::kill(::getpid(), SIGTSTP);
        ::sigprocmask(SIG_BLOCK, &continue_signal, nullptr);
        if (terminal.job == static_cast<std::sig_atomic_t>(Job::Continue)) {
            const timespec no_wait{};
            (void)::sigtimedwait(&stop_signal, nullptr, &no_wait);  // the stop is void: take it away
        }
    }
    // The stop is still pending unless a continue came after it.
    ::sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);  // stops here until continued
    ::sigprocmask(SIG_BLOCK, &stop_signal, nullptr);
    if (terminal.pending_stop_fd < 0) set_handler(SIGTSTP, note_signal);
    // The kernel drops the stop for a process whose group has no shell to
    // come back to: the caller takes the terminal back either way.
}

void TerminalOwner::give_back_for_illegal_call() {
    if (terminal.owned) give_back(prepared_give_back_bytes());
}

void TerminalOwner::give_back_for_crash(int signal_number) {
    // tcsetattr, write, poll and fcntl only, all safe in a signal handler; the
    // handler was reset to this signal's default action on entry.
    if (terminal.owned) give_back(prepared_give_back_bytes());
    (void)::raise(signal_number);  // not blocked here: this ends the process, with its core dump
}

}  // namespace tarvosian
