#include "console/terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarvosian {

namespace {
TerminalConsole* active_console = nullptr;
}

TerminalConsole::TerminalConsole(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd), input_is_terminal_(::isatty(input_fd) == 1) {
    // A closed output must show up as a failed write, not kill the process
    // before it can restore the terminal.
    std::signal(SIGPIPE, SIG_IGN);
    if (input_is_terminal_ && ::tcgetattr(input_fd_, &original_modes_) == 0) {
        termios raw = original_modes_;
        // No echo, no line editing, no signal, flow-control or literal-next
        // keys: every key reaches the program. Enter stays 13 (no ICRNL), and
        // a break arrives as the byte 0.
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                              IXOFF | IXANY | INPCK);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_mode_ = ::tcsetattr(input_fd_, TCSANOW, &raw) == 0;
    }
    winsize size{};
    if (::ioctl(output_fd_, TIOCGWINSZ, &size) == 0) renderer_.set_terminal_size(size.ws_row, size.ws_col);
    active_console = this;
    set_illegal_call_cleanup(&TerminalConsole::restore_after_illegal_call);
}

TerminalConsole::~TerminalConsole() {
    finish();
    if (active_console == this) {
        active_console = nullptr;
        set_illegal_call_cleanup(nullptr);
    }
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
    if (!wait_for_input(0)) {
        present();
        if (decoder_.pending()) {
            if (!wait_for_input(EscapeWaitMilliseconds)) {
                decoder_.timeout(keys_);
                return;
            }
        } else {
            wait_for_input(-1);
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

bool TerminalConsole::wait_for_input(int timeout_milliseconds) {
    pollfd input{input_fd_, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&input, 1, timeout_milliseconds);
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return true;  // let the read report what is wrong
    }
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
            ::poll(&output, 1, -1);
        } else if (!(written < 0 && errno == EINTR)) {
            output_lost();
        }
    }
}

void TerminalConsole::finish() {
    if (finished_) return;
    finished_ = true;
    frame_.clear();
    renderer_.render(screen_, frame_);
    renderer_.render_restore(screen_, frame_);
    write_all(frame_);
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
    finished_ = true;
    restore_terminal_modes();
    std::_Exit(EXIT_FAILURE);
}

void TerminalConsole::restore_after_illegal_call() {
    if (active_console == nullptr) return;
    TerminalConsole& console = *active_console;
    if (console.finished_) return;
    console.finished_ = true;
    std::string restore;
    console.renderer_.render_restore(console.screen_, restore);
    [[maybe_unused]] auto written = ::write(console.output_fd_, restore.data(), restore.size());
    console.restore_terminal_modes();
}

}  // namespace tarvosian
