#include "console/posix/terminal_owner.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#ifdef TARVOSIAN_HAVE_SIGNALFD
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

void set_handler(int signal_number, void (*handler)(int), int flags = 0) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;  // no SA_RESTART: a signal ends the wait it comes in
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

sigset_t only(int signal_number) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    return set;
}

extern "C" void note_signal(int signal_number);

// A stop waits until the program is ready to stop, in one of two ways chosen
// once at the start. Where the system has signalfd and a descriptor is free,
// SIGTSTP stays blocked and pending, its descriptor shows it to the wait, and
// the kernel itself drops it when a continue comes. Otherwise its handler
// notes it, and the program stops itself with kill once ready, unless a
// continue came meanwhile.
class PendingStop {
public:
    // With the noted signals blocked; SIGTSTP is taken only when it is not
    // found ignored. `waiting_mask` is the mask while waiting.
    void choose_way(sigset_t& waiting_mask) {
        way_ = Way::Handler;
#ifdef TARVOSIAN_HAVE_SIGNALFD
        // signalfd is Linux's own.
        const sigset_t stop_signal = only(SIGTSTP);
        fd_ = ::signalfd(-1, &stop_signal, SFD_NONBLOCK | SFD_CLOEXEC);
        if (fd_ >= 0) {
            way_ = Way::Descriptor;
            set_handler(SIGTSTP, SIG_DFL);
            sigaddset(&waiting_mask, SIGTSTP);
        }
#else
        (void)waiting_mask;
#endif
    }
    // Readable while a stop is pending; -1 where the handler takes it.
    int descriptor() const { return fd_; }
    // Stops the process, unless a continue cancelled the stop; returns once
    // continued (or at once, when the kernel drops the stop).
    void stop_now(volatile std::sig_atomic_t& job, std::sig_atomic_t continued) {
        const sigset_t stop_signal = only(SIGTSTP);
        if (way_ == Way::Handler) {
            // Continues get through from here on, so that the stop drops none
            // that waits unseen; kill, not raise, which blocks every signal
            // around the call.
            set_handler(SIGTSTP, SIG_DFL);
            const sigset_t continue_signal = only(SIGCONT);
            ::sigprocmask(SIG_UNBLOCK, &continue_signal, nullptr);
            if (job != continued) (void)::kill(::getpid(), SIGTSTP);
            ::sigprocmask(SIG_BLOCK, &continue_signal, nullptr);
            // A continue that came just before the kill leaves the stop
            // pending: an ignored signal is dropped.
            if (job == continued) set_handler(SIGTSTP, SIG_IGN);
        }
        ::sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);  // stops here until continued
        ::sigprocmask(SIG_BLOCK, &stop_signal, nullptr);
        if (way_ == Way::Handler) set_handler(SIGTSTP, note_signal);
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        way_ = Way::None;
    }

private:
    enum class Way { None, Descriptor, Handler };
    Way way_ = Way::None;
    int fd_ = -1;
};

// Everything the owner holds, in one place, since the signal handlers reach
// it too. Whatever a handler reads or writes is a volatile sig_atomic_t.
struct OwnedTerminal {
    bool owned = false;
    int input_fd = -1;
    // Where the keys are read: a terminal or pipe input opened afresh,
    // non-blocking, else the input itself, read only as far as it holds.
    int read_fd = -1;
    bool read_fd_is_own = false;
    // Only pipes, sockets and terminals can keep a read waiting.
    bool input_may_block = false;
    bool input_is_socket = false;
    // The last wait saw the input hang up (or fail): a read ends at once.
    bool input_hung_up = false;
    bool keyboard_is_terminal = false;
    termios found_modes{};
    // Where the frames go: a terminal output opened afresh, non-blocking,
    // else the output itself, written a piece at a time once there is room.
    int write_fd = -1;
    bool write_fd_is_own = false;
    // The signal mask while waiting: the one found, with the noted signals let through.
    sigset_t waiting_mask{};
    PendingStop pending_stop;

    // What is taken now.
    volatile std::sig_atomic_t keyboard_taken = 0;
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
    if (sigismember(&noted, SIGTSTP) == 1) terminal.pending_stop.choose_way(terminal.waiting_mask);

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

// Waits for the descriptors with the noted signals let through, at most until
// `timeout` (none: no limit).
int wait_letting_signals_through(pollfd* descriptors, nfds_t count, const timespec* timeout) {
#ifndef TARVOSIAN_HAVE_PPOLL
    // No ppoll (macOS): the mask is changed around poll, whose wait is cut
    // into slices of 20 ms, so that a signal that comes between the two is
    // seen within one slice.
    constexpr int SliceMs = 20;
    int slice = SliceMs;
    if (timeout != nullptr) {
        slice = static_cast<int>(std::min<long long>(SliceMs, timeout->tv_sec * 1000LL + timeout->tv_nsec / 1'000'000));
    }
    sigset_t found;
    ::sigprocmask(SIG_SETMASK, &terminal.waiting_mask, &found);
    const int ready = ::poll(descriptors, count, slice);
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &found, nullptr);
    errno = error;
    return ready;
#else
    return ::ppoll(descriptors, count, timeout, &terminal.waiting_mask);
#endif
}

// A wait that finds descriptors ready puts the mask back without delivering
// the signals that came meanwhile: they get through here.
void let_waiting_signals_through() {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return;
    bool waiting = false;
    for (const int signal_number : NotedSignals) {
        waiting = waiting || (sigismember(&pending, signal_number) == 1 &&
                              sigismember(&terminal.waiting_mask, signal_number) == 0);
    }
    if (!waiting) return;
    sigset_t found;
    ::sigprocmask(SIG_SETMASK, &terminal.waiting_mask, &found);
    ::sigprocmask(SIG_SETMASK, &found, nullptr);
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

// A new open file description of the terminal or pipe on `fd`, opened with
// `flags` (O_RDONLY or O_WRONLY) and O_NONBLOCK, that no other program shares; -1 when it cannot be
// opened.
int open_afresh(int fd, int flags) {
    struct stat found = {};
    if (::fstat(fd, &found) != 0 || !(::isatty(fd) == 1 || S_ISFIFO(found.st_mode))) return -1;
    // Never more than the descriptor itself may do: an output opened only
    // for reading (a closed one put on /dev/null) stays unwritable.
    const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    if (access != O_RDWR && access != (flags & O_ACCMODE)) return -1;
    const char* name = S_ISCHR(found.st_mode) ? ::ttyname(fd) : nullptr;
#ifdef __linux__
    // Linux names every open descriptor, also a pipe or a terminal that /dev
    // has no entry for, and opening that name makes a new description.
    char proc_name[32];
    if (name == nullptr) {
        (void)std::snprintf(proc_name, sizeof proc_name, "/proc/self/fd/%d", fd);
        name = proc_name;
    }
#endif
    if (name == nullptr) return -1;
    const int fresh = ::open(name, flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fresh < 0) return -1;
    struct stat opened = {};
    const bool same = ::fstat(fresh, &opened) == 0 && (opened.st_mode & S_IFMT) == (found.st_mode & S_IFMT) &&
                      (S_ISCHR(found.st_mode) ? opened.st_rdev == found.st_rdev
                                              : opened.st_dev == found.st_dev && opened.st_ino == found.st_ino);
    if (!same) {
        ::close(fresh);
        return -1;
    }
    return fresh;
}

enum class Piece { Sent, Full, Interrupted, Lost };

// One write from the front of `bytes`, taking off what went: all of it to a
// description of our own, which finds out for itself whether there is room;
// a pipe's atomic piece to a shared one, which blocks and is written only
// once a wait says there is room. Async-signal-safe.
Piece write_piece(std::string_view& bytes) {
    const std::size_t piece = terminal.write_fd_is_own ? bytes.size() : std::min<std::size_t>(bytes.size(), PIPE_BUF);
    const ssize_t written = ::write(terminal.write_fd, bytes.data(), piece);
    if (written > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(written));
        return Piece::Sent;
    }
    if (written < 0 && errno == EINTR) return Piece::Interrupted;
    if (written < 0 && errno == EAGAIN) return Piece::Full;
    // A closed pipe (EPIPE), a terminal gone (EIO), a closed output (EBADF).
    return Piece::Lost;
}

// Sends what it can of `bytes` to an output that may take nothing, waiting a
// few times for room, so that no way out hangs on it.
void write_briefly(std::string_view bytes) {
    int waits_left = 5;
    bool room = terminal.write_fd_is_own;
    while (!bytes.empty()) {
        if (!room) {
            if (waits_left-- == 0) return;
            pollfd output{terminal.write_fd, POLLOUT, 0};
            room = ::poll(&output, 1, 20) > 0 && (output.revents & POLLOUT) != 0;
            if ((output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
            continue;
        }
        switch (write_piece(bytes)) {
            case Piece::Sent: room = terminal.write_fd_is_own; break;
            case Piece::Full: room = false; break;
            case Piece::Interrupted: break;
            case Piece::Lost: return;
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
}

std::string_view prepared_give_back_bytes() {
    return {terminal.give_back_bytes, static_cast<std::size_t>(terminal.give_back_length)};
}

[[noreturn]] void die_by(int signal_number) {
    // The parent sees the real cause: the process ends by the same signal.
    set_handler(signal_number, SIG_DFL);
    const sigset_t unblocked = only(signal_number);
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

void report_unreadable_keys(int error) {
    (void)std::fprintf(stderr, "tarvosian: cannot read the keys: %s\n", std::strerror(error));
}

TerminalOwner::TerminalOwner(int input_fd, int output_fd) {
    if (terminal.owned) {
        (void)std::fputs("a second owner of the terminal\n", stderr);
        std::abort();
    }
    terminal.owned = true;
    terminal.input_fd = input_fd;
    terminal.give_back_length = 0;
    terminal.ending_signal = 0;
    terminal.job = 0;
    terminal.resized = 0;
    terminal.input_hung_up = false;
    take_signals();
    struct stat input = {};
    const bool input_is_terminal = ::isatty(input_fd) == 1;
    terminal.keyboard_is_terminal = input_is_terminal && ::tcgetattr(input_fd, &terminal.found_modes) == 0;
    const bool stated = ::fstat(input_fd, &input) == 0;
    terminal.input_is_socket = stated && S_ISSOCK(input.st_mode);
    terminal.input_may_block = input_is_terminal || (stated && (S_ISFIFO(input.st_mode) || S_ISSOCK(input.st_mode)));
    terminal.read_fd = input_fd;
    terminal.read_fd_is_own = false;
    if (terminal.input_may_block && !terminal.input_is_socket) {
        const int fresh = open_afresh(input_fd, O_RDONLY);
        if (fresh >= 0) {
            terminal.read_fd = fresh;
            terminal.read_fd_is_own = true;
        }
    }
    terminal.write_fd = output_fd;
    terminal.write_fd_is_own = false;
    if (const int fresh = open_afresh(output_fd, O_WRONLY); fresh >= 0) {
        terminal.write_fd = fresh;
        terminal.write_fd_is_own = true;
    }
    take_back();
    set_illegal_call_cleanup(&TerminalOwner::give_back_for_illegal_call);
}

TerminalOwner::~TerminalOwner() {
    give_back({});
    terminal.pending_stop.close();
    if (terminal.write_fd_is_own) ::close(terminal.write_fd);
    terminal.write_fd = -1;
    terminal.write_fd_is_own = false;
    if (terminal.read_fd_is_own) ::close(terminal.read_fd);
    terminal.read_fd = -1;
    terminal.read_fd_is_own = false;
    set_illegal_call_cleanup(nullptr);
    terminal.owned = false;
}

void TerminalOwner::await_answers_at_hand_back(std::function<bool()> due,
                                               std::function<void(const unsigned char*, std::size_t)> take) {
    answers_due_ = std::move(due);
    take_answers_ = std::move(take);
}

void TerminalOwner::read_away_answers() {
    if (!answers_due_ || terminal.keyboard_taken == 0) return;
    // The signals stay blocked: whatever comes meanwhile is acted on after.
    const Clock::time_point until = Clock::now() + AnswerWaitAtHandBack;
    unsigned char buffer[256];
    while (answers_due_()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return;
        pollfd input{terminal.read_fd, POLLIN, 0};
        const int ready = ::poll(&input, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        const Read read = read_input(buffer, sizeof buffer);
        if (read.kind == Read::Kind::Bytes) {
            take_answers_(buffer, read.count);
        } else if (read.kind != Read::Kind::Nothing) {
            return;  // the input ended: nothing more will come
        }
    }
}

void TerminalOwner::take_back() {
    if (terminal.keyboard_is_terminal) enter_raw_mode();
}

void TerminalOwner::leave_cursor_at(int row, int column) {
    char bytes[sizeof terminal.give_back_bytes];
    const std::string_view prepared = hand_over_bytes(row, column, bytes);
    // A crash handler that comes in between sends nothing rather than half.
    terminal.give_back_length = 0;
    std::copy(prepared.begin(), prepared.end(), terminal.give_back_bytes);
    terminal.give_back_length = static_cast<std::sig_atomic_t>(prepared.size());
}

TerminalOwner::Ready TerminalOwner::wait_for(bool input, bool output, std::optional<Clock::time_point> deadline) {
    for (;;) {
        pollfd descriptors[3] = {};
        nfds_t count = 0;
        auto watch = [&](int fd, short events) {
            if (fd < 0) return -1;
            descriptors[count] = pollfd{fd, events, 0};
            return static_cast<int>(count++);
        };
        const int input_at = input ? watch(terminal.read_fd, POLLIN) : -1;
        const int output_at = output ? watch(terminal.write_fd, POLLOUT) : -1;
        // A pending stop shows as input on its descriptor.
        const int stop_at = watch(terminal.pending_stop.descriptor(), POLLIN);
        timespec timeout{};
        if (deadline) {
            const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            timeout.tv_sec = static_cast<time_t>(seconds.count());
            timeout.tv_nsec = static_cast<long>(std::chrono::nanoseconds(left - seconds).count());
        }
        // The noted signals get through only here, so none comes unseen
        // between a look at the requests and the wait.
        const bool asked_before = terminal.job != 0 || terminal.resized != 0;
        const int ready = wait_letting_signals_through(descriptors, count, deadline ? &timeout : nullptr);
        const int error = errno;
        if (ready >= 0) let_waiting_signals_through();
        if (terminal.ending_signal != 0) ending_signal(terminal.ending_signal);
        Ready found;
        if (stop_at >= 0 && (descriptors[stop_at].revents & POLLIN) != 0) {
            terminal.job = static_cast<std::sig_atomic_t>(Job::Stop);
            found.signal = true;
        }
        const bool asked = terminal.job != 0 || terminal.resized != 0;
        found.signal = found.signal || (asked && (ready < 0 || !asked_before));
        if (ready < 0 && error != EINTR) {
            // The read or write after it tells what failed.
            found.input = input;
            found.output = output;
            return found;
        }
        if (ready > 0) {
            constexpr short Ended = POLLHUP | POLLERR | POLLNVAL;
            found.input = input_at >= 0 && descriptors[input_at].revents != 0;
            terminal.input_hung_up = input_at >= 0 && (descriptors[input_at].revents & Ended) != 0;
            found.output = output_at >= 0 && descriptors[output_at].revents != 0;
        }
        if (ready == 0 || found.signal || found.input || found.output) return found;
        // Woken by a signal that asks for nothing new: wait on.
    }
}

TerminalOwner::Woken TerminalOwner::wait_for_input(std::optional<Clock::time_point> deadline) {
    const Ready ready = wait_for(true, false, deadline);
    if (ready.signal) return Woken::Signal;
    return ready.input ? Woken::Input : Woken::Deadline;
}

TerminalOwner::Read TerminalOwner::read_input(unsigned char* buffer, std::size_t size) {
    ssize_t count = 0;
    if (terminal.input_is_socket) {
        count = ::recv(terminal.input_fd, buffer, size, MSG_DONTWAIT);
    } else {
        if (terminal.input_may_block && !terminal.read_fd_is_own && !terminal.input_hung_up) {
            // Another program on the same terminal or pipe may have taken the
            // bytes since the wait: read only what is still there.
            int held = 0;
            if (::ioctl(terminal.read_fd, FIONREAD, &held) != 0 || held <= 0) return {Read::Kind::Nothing};
            size = std::min(size, static_cast<std::size_t>(held));
        }
        count = ::read(terminal.read_fd, buffer, size);
    }
    terminal.input_hung_up = false;
    if (count > 0) return {Read::Kind::Bytes, static_cast<std::size_t>(count)};
    // The end of a file, or a terminal that went away.
    if (count == 0 || errno == EIO) return {Read::Kind::End};
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {Read::Kind::Nothing};
    return {Read::Kind::Failed, 0, errno};
}

TerminalOwner::Requests TerminalOwner::take_requests() {
    // The noted signals are blocked here: no handler changes these meanwhile.
    const Requests requests{static_cast<Job>(terminal.job), terminal.resized != 0};
    terminal.job = static_cast<std::sig_atomic_t>(Job::None);
    terminal.resized = 0;
    return requests;
}

bool TerminalOwner::write_frame(std::string_view frame, const std::function<bool()>& take_input) {
    bool watching_input = static_cast<bool>(take_input);
    bool room = terminal.write_fd_is_own;
    while (!frame.empty()) {
        if (room) {
            const Piece piece = write_piece(frame);
            if (piece == Piece::Sent) {
                room = terminal.write_fd_is_own;
                continue;
            }
            if (piece == Piece::Interrupted) continue;
            if (piece == Piece::Lost) output_lost();
        }
        // The output takes nothing now (its queue is full, or the terminal was
        // stopped with XOFF): wait for room, reading keys as they come.
        const Ready ready = wait_for(watching_input, true, std::nullopt);
        if (terminal.job == static_cast<std::sig_atomic_t>(Job::Stop)) return false;
        if (ready.input && !take_input()) watching_input = false;
        room = ready.output;
    }
    return true;
}

void TerminalOwner::quit(std::string_view last_frame) {
    // The give-back bytes go in the last frame's write. A stop that comes
    // while it waits for room ends it there: the program is ending anyway.
    std::string bytes(last_frame);
    bytes.append(prepared_give_back_bytes());
    (void)write_frame(bytes);
    read_away_answers();
    give_back({});
}

void TerminalOwner::end_of_input(std::string_view last_frame) {
    quit(last_frame);
    std::exit(EXIT_SUCCESS);
}

void TerminalOwner::input_failed(int error, std::string_view last_frame) {
    quit(last_frame);
    report_unreadable_keys(error);
    std::exit(EXIT_FAILURE);
}

void TerminalOwner::output_lost() {
    // Nothing more can be shown; give the keyboard back and end quietly.
    give_back({});
    std::_Exit(EXIT_FAILURE);
}

void TerminalOwner::ending_signal(int signal_number) {
    read_away_answers();
    give_back(prepared_give_back_bytes());
    die_by(signal_number);
}

void TerminalOwner::stop(int last_row) {
    // The shell gets its terminal back as it was, the cursor below the screen.
    char bytes[sizeof terminal.give_back_bytes];
    read_away_answers();
    give_back(hand_over_bytes(last_row, 1, bytes));
    terminal.pending_stop.stop_now(terminal.job, static_cast<std::sig_atomic_t>(Job::Continue));
    // The kernel drops the stop for a process whose group has no shell to
    // come back to: the caller takes the terminal back either way.
}

void TerminalOwner::give_back_for_illegal_call() {
    if (terminal.owned) give_back(prepared_give_back_bytes());
}

void TerminalOwner::give_back_for_crash(int signal_number) {
    // tcsetattr, write and poll only, all safe in a signal handler; the
    // handler was reset to this signal's default action on entry.
    if (terminal.owned) give_back(prepared_give_back_bytes());
    (void)::raise(signal_number);  // not blocked here: this ends the process, with its core dump
}

}  // namespace tarvosian
