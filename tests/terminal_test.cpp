// The real program on a pseudo-terminal, its output read back through a
// terminal emulator and compared with the screen the program's own parts give
// for the same keys.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "console/vt/renderer.hpp"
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

// Each ignored key is followed by a key that changes the screen: what comes
// back must be exactly the frame of that change, as the program's own
// renderer makes it, and nothing before it.
TEST(Terminal, IgnoredKeysSendNothingAndEndNothing) {
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(session.wait_until(shows_main_screen));
    session.read_for(50ms);
    Renderer renderer;
    std::string frame;
    renderer.render(screen_after(""), frame);
    ASSERT_EQ(session.output(), frame);
    std::string typed;
    // Ctrl+C, Ctrl+Z, Ctrl+\, Ctrl+S, Ctrl+Q, Ctrl+D, Ctrl+V, an arrow, F1, a
    // key outside the table, Enter.
    for (const std::string keys :
         {"\x03", "\x1a", "\x1c", "\x13", "\x11", "\x04", "\x16", "\x1b[A", "\x1bOP", "?", "\r"}) {
        SCOPED_TRACE(::testing::PrintToString(keys));
        const std::string sentinel = typed.size() % 4 == 0 ? "+" : "-";
        typed += test_support::decode(keys, true) + sentinel;
        const ScreenModel expected = screen_after(typed);
        frame.clear();
        renderer.render(expected, frame);
        ASSERT_FALSE(frame.empty());
        const std::size_t before = session.output().size();
        session.type(keys);
        session.type(sentinel);
        ASSERT_TRUE(session.wait_for_screen(expected)) << difference(session.terminal(), expected);
        ASSERT_TRUE(session.wait_until(
            [&](const VirtualTerminal&) { return session.output().size() >= before + frame.size(); }));
        EXPECT_EQ(session.output().substr(before), frame);
        EXPECT_TRUE(session.running());
    }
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
    expect_screen_after(session, "e");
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

}  // namespace
}  // namespace tarvosian
