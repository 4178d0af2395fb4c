// Whatever happens to the program from outside (signals, resizes, a terminal
// that goes away, a flood of bytes), the terminal is left as it was found.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/key_decoder.hpp"
#include "tests/support/bytes_read.hpp"
#include "tests/support/expected_screen.hpp"
#include "tests/support/pty_session.hpp"

namespace tarvosian {
namespace {

using namespace std::chrono_literals;
using test_support::JobControl;
using test_support::PtySession;
using test_support::same_modes;
using test_support::screen_after;
using test_support::VirtualTerminal;

const std::string Prompt = "                             Roll which die:";
bool shows_main_screen(const VirtualTerminal& t) { return t.row_text(22) == Prompt; }

bool shows(PtySession& session, const std::string& keys) { return session.wait_for_screen(screen_after(keys)); }

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Signals, EndingSignalsRestoreTheTerminalAndEndByTheSameSignal) {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        PtySession session(TARVOSIAN_BINARY);
        ASSERT_TRUE(session.wait_until(shows_main_screen));
        session.type("e");
        ASSERT_TRUE(shows(session, "e"));
        EXPECT_FALSE(same_modes(session.modes(), session.modes_at_start()));
        session.signal(signal_number);
        const int status = session.wait_exit();
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
        EXPECT_TRUE(ends_with(session.output(), "\x1b[?25h")) << "the cursor is shown last";
        EXPECT_TRUE(session.terminal().cursor_visible());
        EXPECT_EQ(session.terminal().row_text(8), "                               ROLL 2d6:  9");
    }
}

TEST(Signals, StopAndContinue) {
    PtySession session(TARVOSIAN_BINARY, 25, 80, JobControl::Shell);
    ASSERT_TRUE(session.wait_until(shows_main_screen)) << session.terminal().text();
    session.type("e");
    ASSERT_TRUE(shows(session, "e"));
    session.signal(SIGTSTP);
    ASSERT_TRUE(session.wait_stopped());
    session.read_for(50ms);
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start())) << "cooked while stopped";
    EXPECT_TRUE(session.terminal().cursor_visible());

    const std::size_t before_continue = session.output().size();
    session.signal(SIGCONT);
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& t) { return !t.cursor_visible(); }));
    ASSERT_TRUE(shows(session, "e"));
    EXPECT_NE(session.output().find("\x1b[2J", before_continue), std::string::npos) << "repainted whole";
    EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";

    session.type("+/");
    const int status = session.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
}

TEST(Signals, ResizeRepaintsAtTheNewSize) {
    for (const auto& [rows, columns] : {std::pair{30, 100}, std::pair{20, 60}, std::pair{25, 80}}) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
        PtySession session(TARVOSIAN_BINARY);
        ASSERT_TRUE(session.wait_until(shows_main_screen));
        session.type("e");
        ASSERT_TRUE(shows(session, "e"));
        session.read_for(50ms);
        session.resize(rows, columns);
        const int scrolled_by_the_resize = session.terminal().scrolled_lines();
        // The emulator's own reflow is wiped out: the program clears and
        // paints what fits at the top left, nothing wrapped, nothing scrolled.
        ASSERT_TRUE(shows(session, "e")) << session.terminal().text();
        EXPECT_EQ(session.terminal().scrolled_lines(), scrolled_by_the_resize);
        for (int row = 1; row <= rows; ++row) {
            EXPECT_LE(static_cast<int>(session.terminal().row_text(row).size()), std::min(columns, 80)) << row;
        }
        if (rows > 25) {
            EXPECT_EQ(session.terminal().row_text(26), "");
        }
        session.type("+");
        ASSERT_TRUE(shows(session, "e+"));
        session.type("/");
        const int status = session.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
    }
}

TEST(Signals, TerminalHangsUp) {
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(session.wait_until(shows_main_screen));
    session.hang_up();
    const auto start = std::chrono::steady_clock::now();
    const int status = session.wait_exit(2000ms);
    ASSERT_NE(status, -1) << "still running after the hang-up";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGHUP : WEXITSTATUS(status) == 1) << status;
}

TEST(Signals, EndingSignalWhileTheTerminalTakesNoOutput) {
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(session.wait_until(shows_main_screen));
    // Every resize repaints the whole screen; nobody reads them, so the
    // terminal's buffer fills and the program's write is stuck.
    for (int i = 0; i < 200; ++i) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = static_cast<unsigned short>(80 + i % 2);
        ::ioctl(session.master_fd(), TIOCSWINSZ, &size);
        ::usleep(1000);
    }
    ::usleep(200'000);
    ASSERT_TRUE(session.running());
    session.signal(SIGTERM);
    const int status = session.wait_exit_unread(1000ms);
    ASSERT_NE(status, -1) << "stuck in its write after SIGTERM";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
}

TEST(Signals, OutputPipeClosed) {
    int keys[2];
    int screen[2];
    ASSERT_EQ(::pipe(keys), 0);
    ASSERT_EQ(::pipe(screen), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(keys[0], STDIN_FILENO);
        ::dup2(screen[1], STDOUT_FILENO);
        ::close(keys[1]);
        ::close(screen[0]);
        ::execl(TARVOSIAN_BINARY, TARVOSIAN_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(keys[0]);
    ::close(screen[1]);
    ASSERT_EQ(::write(keys[1], "e", 1), 1);
    char first[64];
    ASSERT_GT(::read(screen[0], first, sizeof first), 0);  // the program is drawing
    ::close(screen[0]);
    ASSERT_EQ(::write(keys[1], "+", 1), 1);  // its next frame has nowhere to go
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        ::usleep(10'000);
    }
    ::close(keys[1]);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "still running a second after its output closed";
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// The keys of `bytes` in one read, or one read a byte with the burst window
// passing between them.
std::string decoded(const std::string& bytes, bool one_at_a_time = false) {
    KeyDecoder decoder;
    std::string keys;
    for (const char byte : bytes) {
        decoder.feed(static_cast<unsigned char>(byte), keys);
        if (one_at_a_time) decoder.burst_ended();
    }
    decoder.timeout(keys);
    return keys;
}

TEST(Keys, OneByteAtATimeOrAllAtOnceGiveTheSameScreens) {
    const std::string bytes =
        "e\x1b[A+\x1bOP-r\x1b[1;5C8\x1b[15;2~\xc3\xa9q\x1b"
        "e,";
    const std::string keys = decoded(bytes);
    // The same, except that the Escape and "e" typed apart are two keys.
    const std::string keys_apart = decoded(bytes, true);
    ASSERT_NE(keys_apart, keys);
    {
        PtySession session(TARVOSIAN_BINARY);
        ASSERT_TRUE(session.wait_until(shows_main_screen));
        session.type(bytes);
        EXPECT_TRUE(shows(session, keys)) << session.terminal().text();
    }
    {
        PtySession session(TARVOSIAN_BINARY);
        ASSERT_TRUE(session.wait_until(shows_main_screen));
        long long read_so_far = test_support::bytes_read_by(session.pid());
        if (read_so_far < 0) GTEST_SKIP() << "/proc/<pid>/io is not there: this part needs it to time its keys";
        for (const char byte : bytes) {
            session.type(std::string(1, byte));
            ASSERT_TRUE(test_support::wait_until_read(session.pid(), ++read_so_far));
            ::usleep(20'000);  // well inside the Escape wait, beyond the burst window
        }
        EXPECT_TRUE(shows(session, keys_apart)) << session.terminal().text();
    }
}

TEST(Keys, AFloodOfRandomBytes) {
    std::mt19937 random(424242);
    std::string bytes;
    while (bytes.size() < 300'000) {
        const auto byte = static_cast<char>(random() % 256);
        if (byte != '/') bytes += byte;
    }
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(session.wait_until(shows_main_screen));
    session.type(bytes);
    session.read_for(300ms);  // longer than the Escape wait
    ASSERT_TRUE(session.running());
    session.type("+");
    session.read_for(50ms);
    session.type("e");
    EXPECT_TRUE(session.wait_until([](const VirtualTerminal& t) {
        return t.row_text(8).substr(0, 41) == "                               ROLL 2d6: ";
    })) << session.terminal().text();
    EXPECT_TRUE(shows_main_screen(session.terminal()));
    session.type("/");
    const int status = session.wait_exit(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
}

}  // namespace
}  // namespace tarvosian
