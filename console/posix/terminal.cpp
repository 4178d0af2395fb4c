#include "console/posix/terminal.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarvosian {

TerminalConsole::TerminalConsole(int input_fd, int output_fd)
    : owner_(input_fd, output_fd),
      input_fd_(input_fd),
      output_fd_(output_fd),
      input_is_terminal_(::isatty(input_fd) == 1) {
    read_terminal_size();
    // TERM names the terminal on the output; a file or pipe gets the bytes of
    // a terminal like xterm, whatever TERM says.
    const char* term = std::getenv("TERM");
    if (::isatty(output_fd) == 1 && term != nullptr) renderer_.set_traits(terminal_traits(term));
}

void TerminalConsole::read_terminal_size() {
    // Output to a file or pipe is drawn for an 80 x 25 terminal.
    winsize size{};
    if (::ioctl(output_fd_, TIOCGWINSZ, &size) == 0) renderer_.set_terminal_size(size.ws_row, size.ws_col);
}

void TerminalConsole::fill_key_queue(std::string& keys) {
    // Keys already typed are handled first, with no frame between them; the
    // terminal is brought up to date only when the program is about to wait.
    if (wait_for_input(0) == Wait::TimedOut) {
        present();
        if (decoder_.pending()) {
            // First the burst window, in which a byte still belongs to what
            // the terminal sent; then the rest of the Escape wait.
            if (wait_for_input(EscapeBurstMilliseconds) == Wait::TimedOut) {
                decoder_.burst_ended();
                if (wait_for_input(EscapeWaitMilliseconds - EscapeBurstMilliseconds) == Wait::TimedOut) {
                    decoder_.timeout(keys);
                    return;
                }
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
    // The end of a file, or a terminal that went away.
    if (count <= 0) owner_.end_of_input(next_frame());
    const auto bytes = static_cast<std::size_t>(count);
    if (!input_is_terminal_) {
        keys.append(reinterpret_cast<const char*>(input_buffer_.data()), bytes);
        return;
    }
    for (std::size_t i = 0; i < bytes; ++i) decoder_.feed(input_buffer_[i], keys);
}

TerminalConsole::Wait TerminalConsole::wait_for_input(int timeout_milliseconds) {
    for (;;) {
        const int signal_fd = owner_.signal_fd();
        pollfd fds[2] = {{input_fd_, POLLIN, 0}, {signal_fd, POLLIN, 0}};
        const int ready = ::poll(fds, signal_fd >= 0 ? 2 : 1, timeout_milliseconds);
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
    // However many signals came (a stop and its continue, a burst of
    // resizes), the terminal is repainted once, after all of them.
    bool repaint = false;
    while (const int signal_number = owner_.next_signal()) {
        switch (signal_number) {
            case SIGWINCH:
                // Whatever the terminal did with its content on the resize,
                // the whole model is shown again.
                repaint = true;
                break;
            case SIGTSTP:
                owner_.stop(renderer_.visible_rows());
                repaint = true;
                break;
            case SIGCONT:
                // A stop from outside: whoever had the terminal meanwhile may
                // have changed it.
                owner_.take_back();
                repaint = true;
                break;
            default: owner_.ending_signal(signal_number);
        }
    }
    if (repaint) {
        read_terminal_size();
        renderer_.invalidate();
        present();
    }
}

void TerminalConsole::present() { owner_.write_frame(next_frame()); }

std::string& TerminalConsole::next_frame() {
    frame_.clear();
    renderer_.render(model_, frame_);
    owner_.leave_cursor_at(std::min(model_.cursor_row(), renderer_.visible_rows()),
                           std::min(model_.cursor_column(), renderer_.visible_columns()));
    return frame_;
}

void TerminalConsole::quit() { owner_.quit(next_frame()); }

}  // namespace tarvosian
