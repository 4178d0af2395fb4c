#include "console/terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarvosian {

namespace {

TerminalConsole* active_console = nullptr;

// Signal handlers write the signal's number here; the main flow reads it.
int signal_pipe[2] = {-1, -1};

constexpr int HandledSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

// An ending signal that came while a write was stuck (a terminal that takes
// no more output): the write sees it when the signal interrupts it.
volatile std::sig_atomic_t ending_signal = 0;

bool ends_the_program(int signal_number) {
    return signal_number == SIGTERM || signal_number == SIGHUP || signal_number == SIGINT || signal_number == SIGQUIT;
}

extern "C" void note_signal(int signal_number) {
    const int saved_errno = errno;
    if (ends_the_program(signal_number)) ending_signal = signal_number;
    const auto byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] auto written = ::write(signal_pipe[1], &byte, 1);
    errno = saved_errno;
}

void set_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

void open_signal_pipe() {
    if (signal_pipe[0] >= 0) return;
    if (::pipe(signal_pipe) != 0) return;
    for (const int end : signal_pipe) {
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
    }
}

}  // namespace

TerminalConsole::TerminalConsole(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd), input_is_terminal_(::isatty(input_fd) == 1) {
    // A closed output must show up as a failed write, not kill the process
    // before it can give the keyboard back.
    set_handler(SIGPIPE, SIG_IGN);
    open_signal_pipe();
    for (const int signal_number : HandledSignals) set_handler(signal_number, note_signal);
    modes_known_ = input_is_terminal_ && ::tcgetattr(input_fd_, &original_modes_) == 0;
    if (modes_known_) enter_raw_mode();
    read_terminal_size();
    const char* term = std::getenv("TERM");
    renderer_.set_erase_fills_background(erase_fills_background(term != nullptr ? term : ""));
    active_console = this;
    set_illegal_call_cleanup(&TerminalConsole::restore_after_illegal_call);
}

TerminalConsole::~TerminalConsole() {
    finish();
    for (const int signal_number : HandledSignals) set_handler(signal_number, SIG_DFL);
    if (active_console == this) {
        active_console = nullptr;
        set_illegal_call_cleanup(nullptr);
    }
}

void TerminalConsole::enter_raw_mode() {
    termios raw = original_modes_;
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
    raw_mode_ = ::tcsetattr(input_fd_, TCSANOW, &raw) == 0;
}

void TerminalConsole::read_terminal_size() {
    // Output to a file or pipe is drawn for an 80 x 25 terminal.
    winsize size{};
    if (::ioctl(output_fd_, TIOCGWINSZ, &size) == 0) renderer_.set_terminal_size(size.ws_row, size.ws_col);
}

unsigned char TerminalConsole::read_key() {
    while (next_key_ == keys_.size()) fill_key_queue();
    return static_cast<unsigned char>(keys_[next_key_++]);
}

void TerminalConsole::fill_key_queue() {
    keys_.clear();
    next_key_ = 0;
    // Keys already typed are handled first, with no frame between them; the
    // terminal is brought up to date only when the program is about to wait.
    if (wait_for_input(0) == Wait::TimedOut) {
        present();
        const int timeout = decoder_.pending() ? EscapeWaitMilliseconds : -1;
        if (wait_for_input(timeout) == Wait::TimedOut) {
            decoder_.timeout(keys_);
            return;
        }
    }
    ssize_t count;
    do {
        count = ::read(input_fd_, input_buffer_.data(), input_buffer_.size());
    } while (count < 0 && errno == EINTR);
    if (count < 0 && errno == EAGAIN) return;
    if (count <= 0) end_of_input();  // end of file, or a terminal that went away
    const auto bytes = static_cast<std::size_t>(count);
    if (!input_is_terminal_) {
        keys_.append(reinterpret_cast<const char*>(input_buffer_.data()), bytes);
        return;
    }
    for (std::size_t i = 0; i < bytes; ++i) decoder_.feed(input_buffer_[i], keys_);
}

TerminalConsole::Wait TerminalConsole::wait_for_input(int timeout_milliseconds) {
    for (;;) {
        pollfd fds[2] = {{input_fd_, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, signal_pipe[0] >= 0 ? 2 : 1, timeout_milliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::Input;  // let the read report what is wrong
        if (fds[1].revents != 0) {
            handle_signals();
            continue;  // the wait starts again: an Escape gets its whole wait
        }
        return ready == 0 ? Wait::TimedOut : Wait::Input;
    }
}

void TerminalConsole::handle_signals() {
    unsigned char signals[64];
    ssize_t count;
    while ((count = ::read(signal_pipe[0], signals, sizeof signals)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            switch (const int signal_number = signals[i]) {
                case SIGWINCH:
                    // Whatever the terminal did with its content on the resize,
                    // the whole model is shown again at once.
                    read_terminal_size();
                    renderer_.invalidate();
                    present();
                    break;
                case SIGTSTP: suspend(); break;
                case SIGCONT: resume(); break;
                default: end_by_signal(signal_number, Output::Takes);
            }
        }
    }
}

void TerminalConsole::suspend() {
    // The shell gets its terminal back as it was, the cursor below the screen.
    std::string bytes;
    renderer_.render_suspend(bytes);
    write_quietly(bytes);
    restore_terminal_modes();
    set_handler(SIGTSTP, SIG_DFL);
    (void)::raise(SIGTSTP);  // stops here until SIGCONT
    set_handler(SIGTSTP, note_signal);
    // The kernel drops the stop for a process whose group has no shell to
    // come back to; either way the program goes on, so it takes the terminal
    // back now (the SIGCONT that follows a real stop repaints once more).
    resume();
}

void TerminalConsole::resume() {
    // Whoever had the terminal meanwhile (a shell after a stop from outside)
    // may have changed its modes: raw mode again in any case.
    if (modes_known_) enter_raw_mode();
    read_terminal_size();
    renderer_.invalidate();
    present();
}

void TerminalConsole::end_by_signal(int signal_number, Output output) {
    let_go(output);
    // The parent sees the real cause: the process ends by the same signal.
    set_handler(signal_number, SIG_DFL);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    (void)::raise(signal_number);
    std::_Exit(128 + signal_number);  // only if the signal did not end it
}

void TerminalConsole::present() {
    frame_.clear();
    renderer_.render(screen_, frame_);
    write_all(frame_);
}

void TerminalConsole::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(output_fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            // Someone made the output non-blocking: wait until it takes more.
            pollfd output{output_fd_, POLLOUT, 0};
            ::poll(&output, 1, 1000);
        } else if (!(written < 0 && errno == EINTR)) {
            output_lost();  // a closed pipe (EPIPE), a terminal gone (EIO)
        }
        // A write stuck on a terminal that reads nothing is interrupted by
        // an ending signal; writing more could stick again.
        if (ending_signal != 0 && !bytes.empty()) end_by_signal(ending_signal, Output::TakesNothing);
    }
}

void TerminalConsole::write_quietly(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t written = ::write(output_fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void TerminalConsole::finish() {
    if (finished_) return;
    frame_.clear();
    renderer_.render(screen_, frame_);
    renderer_.render_restore(screen_, frame_);
    write_all(frame_);
    finished_ = true;
    restore_terminal_modes();
}

void TerminalConsole::let_go(Output output) {
    if (output == Output::Takes) {
        std::string bytes;
        renderer_.render_restore(screen_, bytes);
        write_quietly(bytes);
    }
    finished_ = true;
    restore_terminal_modes();
}

void TerminalConsole::restore_terminal_modes() {
    if (raw_mode_) ::tcsetattr(input_fd_, TCSANOW, &original_modes_);
    raw_mode_ = false;
}

void TerminalConsole::end_of_input() {
    finish();
    std::exit(EXIT_SUCCESS);
}

void TerminalConsole::output_lost() {
    // Nothing more can be shown; give the keyboard back and end quietly.
    let_go(Output::TakesNothing);
    std::_Exit(EXIT_FAILURE);
}

void TerminalConsole::restore_after_illegal_call() {
    if (active_console != nullptr && !active_console->finished_) active_console->let_go(Output::Takes);
}

}  // namespace tarvosian
