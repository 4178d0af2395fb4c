/*
 * Runs a program on a pseudo-terminal and mirrors its output in an emulator. Each piece the pump
 * reads goes to the sink set in the constructor, which records it, feeds the emulator and collects
 * the emulator's answers, to be sent at once or held. The screen and the record therefore advance
 * only while some method here reads. Apart from wait_exit_unread, the waiting methods read in
 * short steps and test their condition between reads.
 */
#include "tests/support/pty_session.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <stdexcept>
#include <thread>

namespace tarvosian::test_support {

namespace {

termios modes_of(int fd) {
    termios modes{};
    ::tcgetattr(fd, &modes);
    return modes;
}

}  // namespace

// The order of the members matters: the modes are read once the pump has opened the terminal and
// before the child is made, so they are the ones the program finds.
PtySession::PtySession(const std::vector<std::string>& command, int rows, int columns, JobControl job_control)
    : terminal_(rows, columns),
      pump_(rows, columns,
            [this](std::string_view bytes) {
                output_.append(bytes);
                terminal_.feed(bytes);
                // The emulator produces its answers while it is being fed, so they are collected
                // right after.
                held_answers_ += terminal_.take_answers();
                if (answers_) send_held_answers();
            }),
      modes_at_start_(modes_of(pump_.slave_fd())),
      child_(command, pump_.slave_fd(), pump_.master_fd(), job_control) {}

PtySession::~PtySession() = default;

void PtySession::send_held_answers() {
    // An answer is a few bytes: the terminal's input queue takes them whole.
    if (!held_answers_.empty()) (void)::write(pump_.master_fd(), held_answers_.data(), held_answers_.size());
    held_answers_.clear();
}

int PtySession::unread_input() const {
    // In canonical mode only whole lines count: the count is taken with
    // the line discipline's modes briefly non-canonical.
    const int slave = pump_.slave_fd();
    termios found{};
    if (::tcgetattr(slave, &found) != 0) return -1;
    termios counting = found;
    counting.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    ::tcsetattr(slave, TCSANOW, &counting);
    int queued = 0;
    const bool counted = ::ioctl(slave, FIONREAD, &queued) == 0;
    ::tcsetattr(slave, TCSANOW, &found);
    // The modes found are put back whether or not the count worked; -1 tells a failure from an
    // empty queue.
    return counted ? queued : -1;
}

void PtySession::type(std::string_view keys) { pump_.write_all(keys); }

std::string PtySession::read_for(std::chrono::milliseconds quiet) {
    const std::size_t start = output_.size();
    // Each read starts the quiet time afresh, so output that never pauses for `quiet` keeps this
    // loop going.
    while (pump_.read_available(quiet) > 0) {
    }
    return output_.substr(start);
}

bool PtySession::wait_until(const std::function<bool(const VirtualTerminal&)>& done,
                            std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition comes before the clock: a screen that is already right needs no read, and one
    // that becomes right in the last read still counts.
    while (!done(terminal_)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump_.read_available(10ms);
    }
    return true;
}

bool PtySession::wait_for_screen(const ScreenModel& expected, std::chrono::milliseconds timeout) {
    return wait_until([&](const VirtualTerminal& t) { return difference(t, expected).empty(); }, timeout);
}

int PtySession::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!child_.ended()) {
        pump_.read_available(10ms);
        // The child may end during the read; asking again before looking at the clock keeps an end
        // close to the deadline from being taken for a timeout.
        if (child_.ended()) break;
        if (std::chrono::steady_clock::now() > deadline) return -1;
    }
    // The last output may still lie in the terminal after the process is gone.
    read_for(50ms);
    return child_.status();
}

int PtySession::wait_exit_unread(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!child_.ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return child_.status();
}

void PtySession::resize(int rows, int columns) {
    // The emulator changes size before anything more is read, so what the program draws for the
    // new size never reaches an emulator of the old one.
    pump_.resize(rows, columns);
    terminal_.resize(rows, columns);
}

void PtySession::signal(int signal_number) const { child_.signal(signal_number); }

bool PtySession::wait_stopped(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // On Linux 'T' is a stop by a signal and 't' a stop under a tracer.
    while (state() != 'T' && state() != 't') {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump_.read_available(10ms);
    }
    return true;
}

bool PtySession::wait_sleeping(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (state() != 'S') {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump_.read_available(1ms);
    }
    return true;
}

void PtySession::bring_to_foreground() {
    if (!child_.bring_to_foreground()) throw std::runtime_error("the stand-in shell is gone");
}

void PtySession::hang_up() { pump_.hang_up(); }

void PtySession::stop_output() const { pump_.stop_output(); }

void PtySession::restart_output() const { pump_.restart_output(); }

std::size_t PtySession::read_at_most(std::size_t count) { return count == 0 ? 0 : pump_.read_available(0ms, count); }

void PtySession::read_during(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) pump_.read_available(1ms);
}

int PtySession::shared_description_flags() const { return ::fcntl(pump_.slave_fd(), F_GETFL); }

}  // namespace tarvosian::test_support
