// The owner of the terminal on a real pseudo-terminal, in a child process
// (it takes signals for the whole process): what each way out leaves on the
// terminal, down to the byte.

#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <tuple>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "console/screen.hpp"
#include "console/posix/terminal_owner.hpp"
#include "tests/support/openpty.hpp"
#include "tests/support/pty_session.hpp"

namespace tarvosian {
namespace {

// Each test gets a fresh pseudo-terminal. The death test's child inherits slave_ and uses it as
// its terminal; the parent then reads from master_ what the child wrote. The parent keeps slave_
// open as well, so the bytes and the modes outlast the child.
class TerminalOwnerDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);  // the crashes below leave no core file behind
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ::tcgetattr(slave_, &modes_at_start_);
    }
    void TearDown() override {
        ::close(master_);
        ::close(slave_);
    }

    // Everything the child wrote to the terminal.
    std::string output() const {
        std::string bytes;
        char buffer[4096];
        pollfd master{master_, POLLIN, 0};
        // With slave_ still open here no end of file comes, so 50 ms of silence counts as the end.
        // Reading also empties the terminal, so a test that runs several children starts each with
        // nothing left over.
        while (::poll(&master, 1, 50) > 0) {
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        return bytes;
    }
    // The keyboard's modes, and the output blocking again: the child shares
    // the terminal's open file with this process.
    bool modes_as_at_start() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return test_support::same_modes(now, modes_at_start_) && (::fcntl(slave_, F_GETFL) & O_NONBLOCK) == 0;
    }

    int master_ = -1;
    int slave_ = -1;
    termios modes_at_start_{};
};

// Hides the cursor and does not show it again, so the ESC [ ? 25 h expected after it has to come
// from the owner.
const std::string Frame = "\x1b[?25l\x1b[2Jframe";

// In the child: ends it with status 3 unless the terminal is in raw mode.
void require_raw_mode(int fd) {
    termios now{};
    if (::tcgetattr(fd, &now) != 0 || (now.c_lflag & (ICANON | ECHO | ISIG)) != 0) std::_Exit(3);
}
// Attributes reset, cursor to row 18, cursor shown. It goes with leave_cursor_at(18, 1): column 1
// is the default and is left out of the sequence.
const std::string GiveBack = "\x1b[0m\x1b[18H\x1b[?25h";

// quit() is handed the frame and has to send it itself. _Exit() runs no destructors, so the
// give-back cannot come from the owner's.
TEST_F(TerminalOwnerDeathTest, QuitSendsTheLastFrameThenTheGiveBack) {
    EXPECT_EXIT(
        {
            TerminalOwner owner(slave_, slave_);
            require_raw_mode(slave_);
            owner.leave_cursor_at(18, 1);
            owner.quit(Frame);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(output(), Frame + GiveBack);
    EXPECT_TRUE(modes_as_at_start());
}

// std::terminate() called directly unwinds nothing, so the owner's destructor has no part in the
// bytes expected here.
TEST_F(TerminalOwnerDeathTest, StdTerminateGivesTheTerminalBackAndAborts) {
    EXPECT_EXIT(
        {
            TerminalOwner owner(slave_, slave_);
            owner.leave_cursor_at(18, 1);
            ASSERT_TRUE(owner.write_frame(Frame));
            require_raw_mode(slave_);
            std::terminate();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(output(), Frame + GiveBack);
    EXPECT_TRUE(modes_as_at_start());
}

// Row 26 is one below the 25-row screen, so move_cursor() has to end the child with status 1. The
// message is matched on standard error; the terminal gets only the frame and the give-back to row
// 5.
TEST_F(TerminalOwnerDeathTest, AnIllegalCallGivesTheTerminalBackBeforeItsMessage) {
    EXPECT_EXIT(
        {
            TerminalOwner owner(slave_, slave_);
            owner.leave_cursor_at(5, 1);
            ASSERT_TRUE(owner.write_frame(Frame));
            ScreenModel model;
            model.move_cursor(26, 1);
        },
        ::testing::ExitedWithCode(1), "^Illegal function call\n$");
    EXPECT_EQ(output(), Frame + "\x1b[0m\x1b[5H\x1b[?25h");
    EXPECT_TRUE(modes_as_at_start());
}

TEST_F(TerminalOwnerDeathTest, TheCursorIsShownWhereTheLastFrameLeftIt) {
    // The later position must win over 30,30, which is set before the frame. A 1 is left out of
    // the sequence: 1,1 gives ESC [ H and 25,1 gives ESC [ 25 H, while 7,80 needs both numbers.
    for (const auto& [row, column, bytes] :
         {std::tuple{1, 1, "\x1b[0m\x1b[H\x1b[?25h"}, std::tuple{25, 1, "\x1b[0m\x1b[25H\x1b[?25h"},
          std::tuple{7, 80, "\x1b[0m\x1b[7;80H\x1b[?25h"}}) {
        SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
        EXPECT_EXIT(
            {
                TerminalOwner owner(slave_, slave_);
                owner.leave_cursor_at(30, 30);
                ASSERT_TRUE(owner.write_frame(Frame));
                owner.leave_cursor_at(row, column);
                (void)::raise(SIGSEGV);
            },
            ::testing::KilledBySignal(SIGSEGV), "");
        EXPECT_EQ(output(), Frame + bytes);
        EXPECT_TRUE(modes_as_at_start());
    }
}

// The second constructor has to end the child while the first owner holds the terminal, and the
// modes must still come back.
TEST_F(TerminalOwnerDeathTest, OneOwnerAtATime) {
    EXPECT_DEATH(
        {
            TerminalOwner first(slave_, slave_);
            TerminalOwner second(slave_, slave_);
        },
        "a second owner of the terminal");
    EXPECT_TRUE(modes_as_at_start());
}

}  // namespace
}  // namespace tarvosian
