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

#include "tests/support/bytes_read.hpp"
#include "tests/support/expected_screen.hpp"
#include "tests/support/keys.hpp"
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

// The last show or hide of the cursor in `output` shows it.
bool cursor_shown_last(const std::string& output) {
    const std::size_t last = output.rfind("\x1b[?25");
    return last != std::string::npos && output.compare(last, 6, "\x1b[?25h") == 0;
}

std::size_t count_of(const std::string& text, const std::string& part, std::size_t from = 0) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part, from); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Ending signals (from the user or the system) and crash signals (a fault,
// abort() and so std::terminate) alike.
TEST(Signals, EndingAndCrashSignalsRestoreTheTerminalAndEndByTheSameSignal) {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        SCOPED_TRACE(strsignal(signal_number));
        PtySession session(TARVOSIAN_BINARY);
        ASSERT_TRUE(session.wait_until(shows_main_screen));
        session.type("e");
        ASSERT_TRUE(shows(session, "e"));
        EXPECT_FALSE(same_modes(session.modes(), session.modes_at_start()));
        EXPECT_FALSE(session.terminal().cursor_visible());
        session.signal(signal_number);
        const int status = session.wait_exit();
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
        EXPECT_TRUE(cursor_shown_last(session.output()));
        EXPECT_TRUE(ends_with(session.output(), "\x1b[?25h")) << "nothing after the cursor is shown";
        EXPECT_TRUE(session.terminal().cursor_visible());
        EXPECT_EQ(session.terminal().row_text(8), "                               ROLL 2d6:  9");
        EXPECT_EQ(session.terminal().cursor_row(), 5) << "where the program's cursor stands";
        EXPECT_EQ(session.terminal().cursor_column(), 1);
    }
}

// As under nohup, or for a job that a script starts in the background.
TEST(Signals, SignalsIgnoredAtStartStayIgnored) {
    for (const auto& [signal_number, name] :
         {std::pair{SIGHUP, "HUP"}, std::pair{SIGINT, "INT"}, std::pair{SIGQUIT, "QUIT"}}) {
        SCOPED_TRACE(name);
        const std::string command = std::string("trap '' ") + name + "; exec " + TARVOSIAN_BINARY;
        PtySession session({"/bin/sh", "-c", command}, 25, 80, JobControl::None);
        ASSERT_TRUE(session.wait_until(shows_main_screen)) << session.terminal().text();
        session.signal(signal_number);
        session.type("e");
        EXPECT_TRUE(shows(session, "e")) << session.terminal().text();
        EXPECT_TRUE(session.running());
        session.type("/");
        const int status = session.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
    }
}

TEST(Signals, ClosedStandardStreams) {
    const std::string program = TARVOSIAN_BINARY;
    {
        SCOPED_TRACE("standard input closed, on a terminal");
        PtySession session({"/bin/sh", "-c", "exec " + program + " <&-"}, 25, 80, JobControl::None);
        const int status = session.wait_exit(1000ms);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
        EXPECT_EQ(session.output(), "") << "no key can come: the terminal is left as it was";
    }
    const std::pair<std::string, int> cases[] = {
        {"exec " + program + " <&-", 0},
        {"exec " + program + " <&- >&- 2>&-", 0},
        {"exec " + program + " >&- 2>&- </dev/null", 1},
        {"printf e | " + program + " >&-", 1},
        {"printf e | " + program + " >&- 2>&-", 1},
    };
    for (const auto& [command, exit_status] : cases) {
        SCOPED_TRACE(command);
        const int status = test_support::status_within(command, 2000ms);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), exit_status);
    }
}

TEST(Signals, StopAndContinueRepaintsOnce) {
    PtySession session(TARVOSIAN_BINARY, 25, 80, JobControl::Shell);
    ASSERT_TRUE(session.wait_until(shows_main_screen)) << session.terminal().text();
    session.read_for(50ms);
    const std::size_t first_frame = session.output().size();
    session.type("e");
    ASSERT_TRUE(shows(session, "e"));
    session.signal(SIGTSTP);
    ASSERT_TRUE(session.wait_stopped());
    session.read_for(50ms);
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start())) << "cooked while stopped";
    EXPECT_TRUE(session.terminal().cursor_visible());
    EXPECT_EQ(session.terminal().cursor_row(), 25) << "the shell's prompt goes below the screen";

    const std::size_t before_continue = session.output().size();
    session.signal(SIGCONT);
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& t) { return !t.cursor_visible(); }));
    ASSERT_TRUE(shows(session, "e"));
    session.read_for(200ms);  // a second repaint would come now
    const std::size_t repaint = session.output().size() - before_continue;
    EXPECT_EQ(count_of(session.output(), "\x1b[2J", before_continue), 1u) << "repainted whole, once";
    EXPECT_LE(static_cast<double>(repaint), 1.3 * static_cast<double>(first_frame))
        << "first frame " << first_frame << " B, after the continue " << repaint << " B";
    EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";

    session.type("+/");
    const int status = session.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
}

// SIGSTOP cannot be caught: the program only sees the continue, and whoever
// had the terminal meanwhile may have changed its modes and its content.
TEST(Signals, StopFromOutsideAndContinueRepaints) {
    PtySession session(TARVOSIAN_BINARY, 25, 80, JobControl::Shell);
    ASSERT_TRUE(session.wait_until(shows_main_screen)) << session.terminal().text();
    session.type("e");
    ASSERT_TRUE(shows(session, "e"));
    session.signal(SIGSTOP);
    ASSERT_TRUE(session.wait_stopped());
    termios cooked = session.modes_at_start();
    ASSERT_EQ(::tcsetattr(session.master_fd(), TCSANOW, &cooked), 0);
    session.read_for(50ms);

    const std::size_t before_continue = session.output().size();
    session.signal(SIGCONT);
    ASSERT_TRUE(session.wait_until([&](const VirtualTerminal&) {
        return session.output().find("\x1b[2J", before_continue) != std::string::npos;
    })) << "no repaint after the continue";
    ASSERT_TRUE(shows(session, "e"));
    session.read_for(200ms);
    EXPECT_EQ(count_of(session.output(), "\x1b[2J", before_continue), 1u);
    EXPECT_FALSE(session.terminal().cursor_visible());
    EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";

    session.type("/");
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
    if (!session.system_call_known()) GTEST_SKIP() << "this system does not tell which call a process sleeps in";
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
    ASSERT_TRUE(session.blocked_in_write()) << "the program is not stuck in its write";
    const int queued = session.queued_output();
    ::usleep(100'000);
    ASSERT_GT(queued, 0);
    ASSERT_EQ(session.queued_output(), queued) << "the pty still takes output";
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

TEST(Keys, OneByteAtATimeOrAllAtOnce) {
    const std::string bytes =
        "e\x1b[A+\x1bOP-r\x1b[1;5C8\x1b[15;2~\xc3\xa9q\x1b"
        "e,";
    const std::string keys = test_support::decode(bytes, true);
    // The same, except that the Escape and "e" typed apart are two keys.
    const std::string keys_apart = test_support::decode_typed_apart(bytes);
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
    // Every byte decoded as at once: the same rolls, the same modifier, the
    // same last screen as the model's after the same keys.
    const ScreenModel expected = screen_after(test_support::decode(bytes, true) + "+e");
    EXPECT_TRUE(session.wait_for_screen(expected, 10s)) << test_support::difference(session.terminal(), expected);
    session.type("/");
    const int status = session.wait_exit(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
}

}  // namespace
}  // namespace tarvosian
