// The real program on a pseudo-terminal, its output read back through a
// terminal emulator and compared with the screen the program's own parts give
// for the same keys.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <tuple>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/bytes_read.hpp"
#include "tests/support/erase_sequences.hpp"
#include "tests/support/expected_screen.hpp"
#include "tests/support/keys.hpp"
#include "tests/support/pty_session.hpp"

namespace tarvosian {
namespace {

using namespace std::chrono_literals;
using test_support::difference;
using test_support::PtySession;
using test_support::screen_after;
using test_support::VirtualTerminal;

const std::string Prompt = "                             Roll which die:";
const std::string ThankYou = "         Thanks for using another Tolvenmar Software product!";

bool shows_main_screen(const VirtualTerminal& t) { return t.row_text(22) == Prompt; }

// Reads until the terminal shows what the program shows after `keys`.
void expect_screen_after(PtySession& session, const std::string& keys) {
    const ScreenModel expected = screen_after(keys);
    EXPECT_TRUE(session.wait_for_screen(expected))
        << "after \"" << keys << "\": " << difference(session.terminal(), expected) << "\n"
        << session.terminal().text();
}

void expect_clean_exit(PtySession& session) {
    const int status = session.wait_exit();
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(test_support::same_modes(session.modes(), session.modes_at_start()));
    EXPECT_TRUE(session.terminal().cursor_visible());
}

TEST(Terminal, AWholeRunCellByCell) {
    PtySession session(TARVOSIAN_BINARY);
    expect_screen_after(session, "");
    const VirtualTerminal& t = session.terminal();
    EXPECT_FALSE(t.cursor_visible());
    EXPECT_EQ(t.row_text(3), "                         TARVOSIAN");
    EXPECT_EQ(t.cell(3, 26).foreground, 10);  // light green is ANSI bright green
    EXPECT_EQ(t.cell(1, 1).background, 0);    // real black, not the default

    session.type("e");
    expect_screen_after(session, "e");
    EXPECT_EQ(t.row_text(8), "                               ROLL 2d6:  9");
    EXPECT_EQ(t.cell(8, 32).foreground, 11);  // yellow is ANSI bright yellow
    EXPECT_EQ(t.cell(8, 43).foreground, 12);  // light blue is ANSI bright blue

    const std::string before = t.text();
    session.type("?");
    EXPECT_EQ(session.read_for(300ms), "");
    EXPECT_EQ(t.text(), before);

    session.type("-");
    expect_screen_after(session, "e?-");
    EXPECT_EQ(t.row_text(8), "");
    EXPECT_EQ(t.row_text(4).substr(0, 15), "   Modifier: -1");

    session.type("/");
    expect_clean_exit(session);
    expect_screen_after(session, "e?-/");
    EXPECT_EQ(t.row_text(3), ThankYou);
    EXPECT_EQ(t.row_text(22), "");
    EXPECT_EQ(t.cursor_row(), 18);
    EXPECT_EQ(t.cursor_column(), 1);
}

// An ignored key sends nothing: once the program has read it and sleeps
// again, nothing has come. The key after it is a key of its own.
TEST(Terminal, IgnoredKeysSendNothingAndEndNothing) {
    if (!test_support::process_states_shown()) GTEST_SKIP() << test_support::no_process_states;
    PtySession session(TARVOSIAN_BINARY);
    expect_screen_after(session, "");
    std::string typed;
    // Ctrl+C, Ctrl+Z, Ctrl+\, Ctrl+S, Ctrl+Q, Ctrl+D, Ctrl+V, an arrow, F1, a
    // key outside the table, Enter.
    for (const std::string keys :
         {"\x03", "\x1a", "\x1c", "\x13", "\x11", "\x04", "\x16", "\x1b[A", "\x1bOP", "?", "\r"}) {
        SCOPED_TRACE(::testing::PrintToString(keys));
        ASSERT_TRUE(session.wait_sleeping());
        const long long read_so_far = test_support::bytes_read_by(session.pid());
        const std::size_t before = session.output().size();
        session.type(keys);
        ASSERT_TRUE(test_support::wait_until_read(session.pid(), read_so_far + static_cast<long long>(keys.size())));
        ASSERT_TRUE(session.wait_sleeping());
        EXPECT_EQ(session.output().substr(before), "");
        EXPECT_TRUE(session.running());
        const std::string sentinel = typed.size() % 4 == 0 ? "+" : "-";
        typed += test_support::decode(keys, true) + sentinel;
        session.type(sentinel);
        expect_screen_after(session, typed);
    }
    session.type("/");
    expect_clean_exit(session);
}

TEST(Terminal, KeysTypedAheadAreAllHandled) {
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(session.wait_until(shows_main_screen));
    session.type("e++1-");
    expect_screen_after(session, "e++1-");
    session.type("/");
    expect_clean_exit(session);
}

TEST(Terminal, KeysFromAPipeGiveTheSameScreens) {
    for (const std::string keys : {"", "e", "e?-", "e?-/", "E+-?,"}) {
        SCOPED_TRACE(keys);
        int status = -1;
        const std::string output = test_support::output_of("printf '" + keys + "' | " + TARVOSIAN_BINARY, &status);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const ScreenModel expected = screen_after(keys);
        VirtualTerminal terminal;
        terminal.feed(output);
        EXPECT_EQ(difference(terminal, expected), "");
        EXPECT_TRUE(terminal.cursor_visible());
        // What the shell prints next stands where the program's cursor
        // stands, in the terminal's own colours.
        const int row = terminal.cursor_row();
        const int column = terminal.cursor_column();
        terminal.feed("x");
        EXPECT_EQ(row, expected.cursor_row());
        EXPECT_EQ(column, expected.cursor_column());
        EXPECT_EQ(terminal.cell(row, column).character, 'x');
        EXPECT_EQ(terminal.cell(row, column).foreground, -1);
        EXPECT_EQ(terminal.cell(row, column).background, -1);
        // At the end of the keys the last screen stays: no closing screen.
        const bool quit = keys.find('/') != std::string::npos;
        EXPECT_EQ(output.find("Thanks") != std::string::npos, quit);
    }
}

// Inside GNU screen an erase leaves the emulator's own background (white in a
// stock xterm): where TERM names it, the program erases by writing blanks.
TEST(Terminal, EraseOnlyWhereTheTerminalFillsWithTheBackground) {
    for (const auto& [term, fills] : {std::pair{"screen", false}, std::pair{"screen.xterm-256color", false},
                                      std::pair{"xterm-256color", true}, std::pair{"tmux-256color", true}}) {
        SCOPED_TRACE(term);
        PtySession session({"/usr/bin/env", std::string("TERM=") + term, TARVOSIAN_BINARY}, 25, 80,
                           test_support::JobControl::None);
        expect_screen_after(session, "");
        for (const std::string keys : {"e", "e+", "e+r"}) {
            session.type(keys.substr(keys.size() - 1));
            expect_screen_after(session, keys);
        }
        session.type("/");
        expect_clean_exit(session);
        EXPECT_EQ(test_support::contains_erase(session.output()), fills);
        EXPECT_EQ(session.terminal().cell(25, 80).background, 0);  // black itself, not the default
    }
}

// Output processing found on (carriage returns made line feeds, text made
// upper case) is off while the program runs, and on again after it.
TEST(Terminal, OutputProcessingIsOffWhileRunning) {
    for (const auto& [settings, flags] :
         {std::pair{"ocrnl", OCRNL}, std::pair{"olcuc", OLCUC}, std::pair{"ocrnl olcuc -onlcr", OCRNL | OLCUC}}) {
        SCOPED_TRACE(settings);
        const std::string command = std::string("stty ") + settings + " && exec " + TARVOSIAN_BINARY;
        PtySession session({"/bin/sh", "-c", command}, 25, 80, test_support::JobControl::None);
        expect_screen_after(session, "");
        EXPECT_FALSE(session.terminal().cursor_visible());
        EXPECT_EQ(session.modes().c_oflag & OPOST, 0u);
        session.type("e");
        expect_screen_after(session, "e");
        session.type("/");
        const int status = session.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(session.terminal().cursor_visible());
        termios found = session.modes_at_start();
        found.c_oflag |= flags;
        if (std::string(settings).find("-onlcr") != std::string::npos) found.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        EXPECT_TRUE(test_support::same_modes(session.modes(), found)) << "as found";
    }
}

// A failed read that is not the end of the input: the terminal handed back,
// one line saying what failed, status 1.
TEST(Terminal, AReadThatFails) {
    for (const auto& [redirection, message] :
         {std::pair{"< /tmp", "tarvosian: cannot read the keys: Is a directory\r\n"},
          std::pair{"0> /dev/null", "tarvosian: cannot read the keys: Bad file descriptor\r\n"}}) {
        SCOPED_TRACE(redirection);
        const std::string command = std::string("exec ") + TARVOSIAN_BINARY + " " + redirection;
        PtySession session({"/bin/sh", "-c", command}, 25, 80, test_support::JobControl::None);
        const int status = session.wait_exit();
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const std::string& output = session.output();
        ASSERT_GE(output.size(), std::string(message).size());
        EXPECT_EQ(output.substr(output.size() - std::string(message).size()), message);
        EXPECT_EQ(output.find("tarvosian:"), output.rfind("tarvosian:")) << "one line";
        EXPECT_TRUE(session.terminal().cursor_visible());
        EXPECT_TRUE(test_support::same_modes(session.modes(), session.modes_at_start()));
    }
}

// In a terminal smaller than 80 x 25 the cursor is handed back on the last
// row that shows, never below the terminal.
TEST(Terminal, TheHandBackCursorStaysOnASmallTerminal) {
    for (const auto& [rows, columns, hand_back] :
         {std::tuple{10, 40, "\x1b[0m\x1b[10H\x1b[?25h"}, std::tuple{17, 80, "\x1b[0m\x1b[17H\x1b[?25h"},
          std::tuple{30, 100, "\x1b[0m\x1b[18H\x1b[?25h"}}) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
        PtySession session(TARVOSIAN_BINARY, rows, columns, test_support::JobControl::None);
        expect_screen_after(session, "");
        session.type("/");
        const int status = session.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string& output = session.output();
        const std::string expected = hand_back;
        ASSERT_GE(output.size(), expected.size());
        EXPECT_EQ(output.substr(output.size() - expected.size()), expected);
    }
}

// A 9600-baud line that takes 960 bytes a second and a key every 10 ms: the
// screen keeps up with the keys, a merged frame at a time, and loses none.
TEST(Terminal, ASlowLine) {
    using Clock = std::chrono::steady_clock;
    const std::string command = std::string("stty 9600 && exec ") + TARVOSIAN_BINARY;
    PtySession session({"/bin/sh", "-c", command}, 25, 80, test_support::JobControl::None);
    // The line carries a byte each 1/960 s and banks no time while idle.
    constexpr std::size_t BytesPerSecond = 960;
    const Clock::time_point start = Clock::now();
    Clock::time_point line_free_at = start;
    auto read_as_the_line_carries = [&] {
        const Clock::time_point now = Clock::now();
        if (now < line_free_at) return;
        const std::size_t carried = session.read_at_most(BytesPerSecond / 100);
        line_free_at = std::max(line_free_at, now) + carried * 1'000'000us / BytesPerSecond;
    };
    const ScreenModel first = screen_after("");
    while (!test_support::difference(session.terminal(), first).empty()) {
        ASSERT_LT(Clock::now() - start, 10s) << "the first frame never came";
        read_as_the_line_carries();
        std::this_thread::sleep_for(1ms);
    }
    std::string keys;
    for (int i = 0; i < 200; ++i) keys += "e-"[i % 2];  // each key alone takes 16 B, more than the line carries
    const Clock::time_point typing = Clock::now();
    std::size_t typed = 0;
    while (typed < keys.size()) {
        if (Clock::now() >= typing + typed * 10ms) {
            ASSERT_EQ(::write(session.master_fd(), &keys[typed], 1), 1);
            ++typed;
        }
        read_as_the_line_carries();
        std::this_thread::sleep_for(1ms);
    }
    const Clock::time_point last_key = Clock::now();
    const ScreenModel last = screen_after(keys);
    while (!test_support::difference(session.terminal(), last).empty() && Clock::now() - last_key < 10s) {
        read_as_the_line_carries();
        std::this_thread::sleep_for(1ms);
    }
    const auto behind = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_key);
    EXPECT_EQ(test_support::difference(session.terminal(), last), "") << "keys lost";
    EXPECT_LE(behind, 300ms) << "the last frame came " << behind.count() << " ms after the last key";
}

}  // namespace
}  // namespace tarvosian
