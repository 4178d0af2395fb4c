// The real program on a pseudo-terminal, its output read back through a
// terminal emulator.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/pty_session.hpp"

namespace tarvosian {
namespace {

using namespace std::chrono_literals;
using test_support::PtySession;
using test_support::VirtualTerminal;

bool shows_main_screen(const VirtualTerminal& t) { return t.row_text(22) == "                             Roll which die:"; }

void expect_clean_exit(PtySession& session) {
    const int status = session.wait_exit();
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(test_support::same_modes(session.modes(), session.modes_at_start()));
    EXPECT_TRUE(session.terminal().cursor_visible());
}

TEST(Terminal, FirstScreenThenQuit) {
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(session.wait_until(shows_main_screen)) << session.terminal().text();
    const VirtualTerminal& t = session.terminal();
    EXPECT_FALSE(t.cursor_visible());
    EXPECT_EQ(t.row_text(3), "                         TARVOSIAN");
    EXPECT_EQ(t.row_text(4).substr(0, 15), "   Modifier:  0");
    EXPECT_EQ(t.cell(3, 26).foreground, 10);  // light green: ANSI bright green
    EXPECT_EQ(t.cell(1, 1).background, 0);    // real black, not the default
    EXPECT_EQ(t.row_text(8), "");
    EXPECT_EQ(t.cursor_row(), 5);
    EXPECT_EQ(t.cursor_column(), 1);

    session.type("/");
    ASSERT_TRUE(session.wait_for_row(3, "         Thanks for using another Tolvenmar Software product!"));
    expect_clean_exit(session);
    EXPECT_EQ(session.terminal().cursor_row(), 18);
    EXPECT_EQ(session.terminal().cursor_column(), 1);
    EXPECT_EQ(session.terminal().row_text(22), "");
}

TEST(Terminal, IgnoredKeysSendNothingAndEndNothing) {
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(session.wait_until(shows_main_screen));
    session.read_for(100ms);
    const std::string screen_before = session.terminal().text();
    // Ctrl+C, Ctrl+Z, Ctrl+\, Ctrl+S, Ctrl+Q, Ctrl+D, an arrow, F1, a
    // key outside the table, Enter.
    for (const std::string keys : {"\x03", "\x1a", "\x1c", "\x13", "\x11", "\x04", "\x1b[A", "\x1bOP", "?", "\r"}) {
        session.type(keys);
        EXPECT_EQ(session.read_for(250ms), "") << "after key " << ::testing::PrintToString(keys);
        EXPECT_TRUE(session.running());
    }
    EXPECT_EQ(session.terminal().text(), screen_before);
    session.type("/");
    expect_clean_exit(session);
}

TEST(Terminal, EscapeSequenceSplitAcrossReads) {
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(session.wait_until(shows_main_screen));
    session.read_for(50ms);
    // "ESC [ A" in three writes, 30 ms apart: one arrow, not a roll of 3d3.
    for (const char* part : {"\x1b", "[", "A"}) {
        session.type(part);
        usleep(30'000);
    }
    EXPECT_EQ(session.read_for(250ms), "");
    EXPECT_EQ(session.terminal().row_text(8), "");
    session.type("e");
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& t) { return !t.row_text(8).empty(); }));
    EXPECT_EQ(session.terminal().row_text(8), "                               ROLL 2d6:  9");
    session.type("/");
    expect_clean_exit(session);
}

TEST(Terminal, RollsAndTheModifier) {
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(session.wait_until(shows_main_screen));
    session.type("e");
    ASSERT_TRUE(session.wait_for_row(8, "                               ROLL 2d6:  9"));
    const VirtualTerminal& t = session.terminal();
    for (int column = 32; column <= 41; ++column) EXPECT_EQ(t.cell(8, column).foreground, 11) << column;  // yellow
    EXPECT_EQ(t.cell(8, 43).foreground, 12);  // light blue: ANSI bright blue
    session.type("-");
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& v) { return v.row_text(4).substr(0, 15) == "   Modifier: -1"; }));
    EXPECT_EQ(t.row_text(8), "");
    EXPECT_TRUE(shows_main_screen(t));
    session.type("/");
    expect_clean_exit(session);
}

TEST(Terminal, KeysFromAPipeEndTheProgramAtTheirEnd) {
    for (const char* keys : {"e", "", "e+-x"}) {
        SCOPED_TRACE(keys);
        const std::string command = std::string("printf '") + keys + "' | " + TARVOSIAN_BINARY;
        FILE* program = ::popen(command.c_str(), "r");
        ASSERT_NE(program, nullptr);
        std::string output;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, program)) > 0;) output.append(buffer, n);
        const int status = ::pclose(program);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        VirtualTerminal terminal;
        terminal.feed(output);
        // The last screen stays: the main screen, no closing screen.
        EXPECT_EQ(terminal.row_text(22), "                             Roll which die:");
        EXPECT_TRUE(terminal.cursor_visible());
        EXPECT_EQ(output.find("Thanks"), std::string::npos);
    }
}

}  // namespace
}  // namespace tarvosian
