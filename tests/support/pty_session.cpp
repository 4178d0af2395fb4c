#include "tests/support/pty_session.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <stdexcept>

namespace tarvosian::test_support {

PtySession::PtySession(const char* program, int rows, int columns) : terminal_(rows, columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    ::tcgetattr(slave_, &modes_at_start_);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(master_);
        ::login_tty(slave_);
        ::setenv("TERM", "xterm", 1);
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

PtySession::~PtySession() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

void PtySession::type(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t written = ::write(master_, keys.data(), keys.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::runtime_error("writing to the pty failed");
        keys.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::size_t PtySession::read_available(std::chrono::milliseconds wait) {
    pollfd master{master_, POLLIN, 0};
    if (::poll(&master, 1, static_cast<int>(wait.count())) <= 0) return 0;
    char buffer[65536];
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count <= 0) return 0;
    output_.append(buffer, static_cast<std::size_t>(count));
    terminal_.feed(std::string_view(buffer, static_cast<std::size_t>(count)));
    return static_cast<std::size_t>(count);
}

std::string PtySession::read_for(std::chrono::milliseconds quiet) {
    const std::size_t start = output_.size();
    while (read_available(quiet) > 0) {
    }
    return output_.substr(start);
}

bool PtySession::wait_until(const std::function<bool(const VirtualTerminal&)>& done,
                            std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(terminal_)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        read_available(10ms);
    }
    return true;
}

bool PtySession::wait_for_row(int row, std::string_view text, std::chrono::milliseconds timeout) {
    return wait_until([&](const VirtualTerminal& t) { return t.row_text(row) == text; }, timeout);
}

int PtySession::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (status_ < 0) {
        read_available(10ms);
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
    }
    read_for(50ms);
    return status_;
}

void PtySession::resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size);
    terminal_.resize(rows, columns);
}

termios PtySession::modes() const {
    termios modes{};
    ::tcgetattr(slave_, &modes);
    return modes;
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace tarvosian::test_support
