// The real program in a real xterm on a private X server (Xvfb), driven by
// X key events (xdotool), so that xterm itself turns each key into what it
// sends. xterm logs every byte the program writes; the log, replayed in
// libvterm, must show the program's own model of the screen for the keys it
// should have taken. A screenshot shows what xterm really drew.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bytes_read.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/expected_screen.hpp"
#include "tests/support/recording_console.hpp"
#include "tests/support/virtual_terminal.hpp"
#include "tests/support/xterm_session.hpp"

namespace tarvosian {
namespace {

using namespace std::chrono_literals;
using test_support::difference;
using test_support::eventually;
using test_support::file_text;
using test_support::have_command;
using test_support::screen_after;
using test_support::VirtualTerminal;
using test_support::XtermSession;
using test_support::XtermStepTimeout;

namespace fs = std::filesystem;

// One step of typing: X key events (xdotool key names) and the keys the
// program must take from what xterm sends for them.
struct KeyRow {
    std::vector<std::string> presses;
    std::string keys;
    const char* what;
    char roll = 0;  // the roll key after it; 0 for the next of a list
};

const std::string Zero(1, '\0');

// Each row's keys are followed, 30 ms after the program has read them, by a
// roll key, whose result must appear: no key is lost and none appears from
// nowhere, since every roll draws from the one random sequence.
TEST_F(XtermSession, KeysTypedAsXKeyEvents) {
    // Alt sends Escape and the key in one write, as most emulators do.
    start_xterm({TARVOSIAN_BINARY}, {"XTerm*metaSendsEscape: true"});
    if (HasFatalFailure()) return;
    if (test_support::bytes_read_by(program_) < 0) {
        GTEST_SKIP() << "/proc/<pid>/io is not there: this test needs it to time its keys";
    }
    VirtualTerminal terminal;
    std::string keys;
    ASSERT_TRUE(wait_for_screen(terminal, screen_after(keys))) << terminal.text();

    const KeyRow rows[] = {
        {{"F1"}, Zero, "F1"},
        {{"F5"}, Zero, "F5"},
        {{"F12"}, Zero, "F12"},
        {{"shift+F1"}, Zero, "Shift+F1"},
        {{"ctrl+F5"}, Zero, "Ctrl+F5"},
        {{"alt+F12"}, Zero, "Alt+F12"},
        {{"shift+F12"}, Zero, "Shift+F12"},
        {{"ctrl+F1"}, Zero, "Ctrl+F1"},
        {{"alt+F5"}, Zero, "Alt+F5"},
        {{"ctrl+Left"}, Zero, "Ctrl+Left"},
        {{"ctrl+Right"}, Zero, "Ctrl+Right"},
        {{"ctrl+Up"}, "", "Ctrl+Up gives nothing"},
        {{"ctrl+Home"}, Zero, "Ctrl+Home"},
        {{"Up"}, Zero, "Up"},
        {{"Home"}, Zero, "Home"},
        {{"End"}, Zero, "End"},
        {{"Prior"}, Zero, "Page Up"},
        {{"Next"}, Zero, "Page Down"},
        {{"Insert"}, Zero, "Insert"},
        {{"Delete"}, Zero, "Delete"},
        {{"shift+Tab"}, Zero, "Shift+Tab"},
        {{"KP_End"}, Zero, "keypad 1, NumLock off"},
        {{"KP_Up"}, Zero, "keypad 8, NumLock off"},
        {{"KP_Begin"}, "", "keypad 5, NumLock off: nothing"},
        {{"KP_Prior"}, Zero, "keypad 9, NumLock off"},
        {{"KP_Insert"}, Zero, "keypad 0, NumLock off"},
        {{"KP_Delete"}, Zero, "keypad point, NumLock off"},
        {{"Num_Lock", "KP_End"}, "1", "keypad 1, NumLock on, rolls 1d3"},
        {{"KP_Begin"}, "5", "keypad 5, NumLock on, rolls 1d15"},
        {{"KP_Prior"}, "9", "keypad 9, NumLock on"},
        {{"KP_Insert"}, "0", "keypad 0, NumLock on"},
        {{"KP_Delete"}, ".", "keypad point, NumLock on"},
        {{"KP_Add"}, "+", "keypad plus raises the modifier"},
        {{"KP_Subtract"}, "-", "keypad minus lowers it"},
        {{"KP_Enter"}, "\r", "keypad Enter"},
        {{"Num_Lock", "KP_End"}, Zero, "keypad 1, NumLock off again"},
        {{"alt+e"}, Zero, "Alt+e rolls nothing"},
        {{"alt+1"}, Zero, "Alt+1"},
        {{"alt+period"}, "", "Alt with punctuation gives nothing"},
        {{"ctrl+c"}, "\x03", "Ctrl+C"},
        {{"ctrl+z"}, "\x1a", "Ctrl+Z"},
        {{"ctrl+backslash"}, "\x1c", "Ctrl+\\"},
        {{"ctrl+s"}, "\x13", "Ctrl+S"},
        {{"Escape"}, "\x1b", "Escape, then a roll key"},
        {{"Escape"}, "\x1b", "Escape, then e", 'e'},
        {{"Escape", "Escape"}, "\x1b\x1b", "Escape twice, then a roll key"},
        {{"eacute"}, "\xe9", "a Latin-1 letter"},
        {{"Return"}, "\r", "Enter"},
        {{"BackSpace"}, "\b", "Backspace"},
        {{"Tab"}, "\t", "Tab"},
    };
    const std::string roll_keys = "qwertyuiasdfghjkzxcvbnm12345678";
    std::size_t next_roll = 0;
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& press : row.presses) {
            if (press == "Num_Lock") {  // a lock key sends nothing
                x("key Num_Lock");
                continue;
            }
            const long long before = test_support::bytes_read_by(program_);
            const std::string said = x("key " + press);
            ASSERT_TRUE(test_support::wait_until_read(program_, before + 1, XtermStepTimeout))
                << "the program read nothing after " << press << " " << said;
            std::this_thread::sleep_for(30ms);
        }
        const char roll = row.roll != 0 ? row.roll : roll_keys[next_roll++ % roll_keys.size()];
        x(std::string("key ") + roll);
        keys += row.keys + roll;
        const ScreenModel expected = screen_after(keys);
        ASSERT_TRUE(wait_for_screen(terminal, expected))
            << "after the roll key '" << roll << "': " << difference(terminal, expected) << "\n"
            << terminal.text();
    }

    expect_blanks_black(screen_after(keys));

    x("key slash");
    ASSERT_TRUE(wait_for_end()) << "the program did not end after '/'";
    EXPECT_EQ(file_text(folder_ / "status"), "0\n");
    EXPECT_EQ(file_text(folder_ / "modes-after"), file_text(folder_ / "modes-before"));
    const ScreenModel closing = screen_after(keys + "/");
    EXPECT_TRUE(wait_for_screen(terminal, closing)) << difference(terminal, closing);
    EXPECT_TRUE(terminal.cursor_visible());
}

// Same characters as the model, whatever the colours.
bool same_text(const VirtualTerminal& terminal, const ScreenModel& model) {
    for (int row = 1; row <= ScreenRows; ++row) {
        std::string text = test_support::row_text(model, row);
        text.erase(text.find_last_not_of(' ') + 1);
        if (terminal.row_text(row) != text) return false;
    }
    return true;
}

// GNU screen, by default, erases with the terminal's default background
// (white in a stock xterm) unless told to use the current one.
TEST_F(XtermSession, BlankCellsInsideGnuScreenAreBlack) {
    if (!have_command("screen")) GTEST_SKIP() << "GNU screen is not installed: this test needs it";
    const fs::path sockets = folder_ / "screen";
    fs::create_directory(sockets);
    fs::permissions(sockets, fs::perms::owner_all);
    // No start-up page, no login record (a message line otherwise), and the
    // session ends with its window: none of these changes what is drawn.
    std::ofstream(folder_ / "screenrc") << "startup_message off\ndeflogin off\nautodetach off\n";
    screen_sockets_ = sockets;
    start_xterm({"screen", "-S", "tarvosian", "-c", (folder_ / "screenrc").string(), TARVOSIAN_BINARY}, {},
                {"SCREENDIR=" + sockets.string()});
    if (HasFatalFailure()) return;

    VirtualTerminal terminal;
    const ScreenModel main_screen = screen_after("");
    ASSERT_TRUE(eventually(
        [&] {
            replay(terminal);
            return same_text(terminal, main_screen);
        },
        XtermStepTimeout))
        << terminal.text();
    expect_blanks_black(main_screen);

    x("key slash");
    ASSERT_TRUE(wait_for_end()) << "screen did not end after '/'";
    EXPECT_EQ(file_text(folder_ / "modes-after"), file_text(folder_ / "modes-before"));
}

}  // namespace
}  // namespace tarvosian
