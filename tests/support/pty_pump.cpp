/*
 * Carries bytes both ways over a pseudo-terminal from a single thread. write_all alternates short
 * writes at the master side with read_available, which hands what the program wrote to the sink,
 * so that neither direction fills up while the other is served. The slave side stays open here
 * too, and the calls for modes and flow control go through it. hang_up leaves both descriptors at
 * -1, which read_available looks for.
 */
#include "tests/support/pty_pump.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "tests/support/openpty.hpp"

namespace tarvosian::test_support {

using namespace std::chrono_literals;

namespace {

winsize window_size(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    return size;
}

}  // namespace

PtyPump::PtyPump(int rows, int columns, Sink sink) : sink_(std::move(sink)) {
    winsize size = window_size(rows, columns);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
}

PtyPump::~PtyPump() { hang_up(); }

void PtyPump::write_all(std::string_view keys) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!keys.empty()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the program takes no keys");
        pollfd master{master_, POLLOUT, 0};
        // Waits at most 10 ms for room, so that the reading below goes on while the terminal's
        // input queue is full.
        if (::poll(&master, 1, 10) > 0 && (master.revents & POLLOUT) != 0) {
            const ssize_t written = ::write(master_, keys.data(), std::min<std::size_t>(keys.size(), 1024));
            if (written < 0 && errno != EINTR && errno != EAGAIN) throw std::runtime_error("writing to the pty failed");
            // A write may take only part of the piece; the rest stays in `keys` for the next
            // round.
            if (written > 0) keys.remove_prefix(static_cast<std::size_t>(written));
        }
        read_available(0ms);
    }
}

std::size_t PtyPump::read_available(std::chrono::milliseconds wait, std::size_t at_most) {
    // With nothing left to poll, sleeping for the wait keeps a caller's timeout loop from spinning
    // after a hang-up.
    if (master_ < 0) {
        std::this_thread::sleep_for(wait);
        return 0;
    }
    pollfd master{master_, POLLIN, 0};
    if (::poll(&master, 1, static_cast<int>(wait.count())) <= 0) return 0;
    char buffer[65536];
    const ssize_t count = ::read(master_, buffer, std::min(sizeof buffer, at_most));
    if (count <= 0) return 0;
    sink_(std::string_view(buffer, static_cast<std::size_t>(count)));
    return static_cast<std::size_t>(count);
}

void PtyPump::resize(int rows, int columns) const {
    const winsize size = window_size(rows, columns);
    ::ioctl(master_, TIOCSWINSZ, &size);
}

void PtyPump::hang_up() {
    if (master_ >= 0) ::close(master_);
    // The -1 makes a second call close nothing, so the destructor can follow an explicit hang-up.
    master_ = -1;
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
}

void PtyPump::stop_output() const { ::tcflow(slave_, TCOOFF); }

void PtyPump::restart_output() const { ::tcflow(slave_, TCOON); }

termios PtyPump::modes() const {
    termios modes{};
    ::tcgetattr(slave_, &modes);
    return modes;
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace tarvosian::test_support
