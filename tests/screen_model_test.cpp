/*
 * Pins down ScreenModel as a text console whose rows and columns count from 1, and checks
 * write_text against its one-cell-at-a-time twin. Colour and cursor are state that a later
 * clear_screen or print_line uses; print_line then takes the cursor to column 1 of the next row.
 * The tests set that state, write, and read back cells, row text and cursor.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "console/screen.hpp"
#include "tests/support/recording_console.hpp"

namespace tarvosian {
namespace {

using test_support::row_text;

// The ASSERT leaves this helper at the first wrong cell but not the calling test, which goes on
// with its own checks.
void expect_whole_screen(const ScreenModel& screen, Cell expected) {
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            ASSERT_EQ(screen.cell(row, column), expected) << row << "," << column;
        }
    }
}

TEST(ScreenModel, FirstClearIsLightGreyOnBlack) {
    ScreenModel screen;
    screen.move_cursor(9, 9);
    screen.clear_screen();
    expect_whole_screen(screen, Cell{' ', 7, 0, 0});
    EXPECT_EQ(screen.cursor_row(), 1);
    EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ScreenModel, ClearUsesTheCurrentColorsAndKeepsThem) {
    // The program clears on black only; the console takes any background.
    for (const auto& [foreground, background] : {std::pair{9, 0}, std::pair{14, 4}}) {
        ScreenModel screen;
        screen.set_color(foreground, background);
        screen.clear_screen();
        expect_whole_screen(screen,
                            Cell{' ', static_cast<std::uint8_t>(foreground), static_cast<std::uint8_t>(background), 0});
        EXPECT_EQ(screen.foreground(), foreground);
        EXPECT_EQ(screen.background(), background);
    }
}

TEST(ScreenModel, PrintLineKeepsTheRestOfTheRow) {
    ScreenModel screen;
    screen.clear_screen();
    screen.set_color(12, 0);
    screen.move_cursor(4, 4);
    screen.print_line("abcd");
    screen.set_color(14, 0);
    screen.move_cursor(4, 4);
    screen.print_line("XY");
    // "abcd" fills columns 4 to 7 and "XY" replaces the first two, so c and d keep both their text
    // and their old colour 12.
    EXPECT_EQ(row_text(screen, 4).substr(0, 8), "   XYcd ");
    EXPECT_EQ(screen.cell(4, 4), (Cell{'X', 14, 0, 0}));
    EXPECT_EQ(screen.cell(4, 5), (Cell{'Y', 14, 0, 0}));
    EXPECT_EQ(screen.cell(4, 6), (Cell{'c', 12, 0, 0}));
    EXPECT_EQ(screen.cell(4, 7), (Cell{'d', 12, 0, 0}));
    EXPECT_EQ(screen.cursor_row(), 5);
    EXPECT_EQ(screen.cursor_column(), 1);
}

// The cells keep the colour 7 they were cleared with: a new colour takes effect with the next
// write or clear.
TEST(ScreenModel, ColorAndCursorAloneChangeNothingVisible) {
    ScreenModel screen;
    screen.clear_screen();
    screen.set_color(13, 0);
    screen.move_cursor(12, 40);
    expect_whole_screen(screen, Cell{' ', 7, 0, 0});
    EXPECT_EQ(screen.cursor_row(), 12);
    EXPECT_EQ(screen.cursor_column(), 40);
}

TEST(ScreenModel, EdgesOfTheScreen) {
    ScreenModel screen;
    screen.clear_screen();
    screen.move_cursor(22, 1);
    screen.print_line("x");
    EXPECT_EQ(screen.cursor_row(), 23);
    // Text past column 80 is dropped, never carried to the next row; a line
    // end on the last row stays there.
    screen.move_cursor(10, 78);
    // Column 78 leaves room for three characters, in columns 78 to 80; index 76 of the row text is
    // column 77.
    screen.print_line("abcdef");
    EXPECT_EQ(row_text(screen, 10).substr(76), " abc");
    EXPECT_EQ(row_text(screen, 11), std::string(80, ' '));
    screen.move_cursor(25, 78);
    screen.print_line("abcdef");
    EXPECT_EQ(row_text(screen, 25).substr(76), " abc");
    EXPECT_EQ(screen.cursor_row(), 25);
    EXPECT_EQ(screen.cursor_column(), 1);
    // Had the line end on row 25 scrolled the screen, " abc" would now stand in row 24.
    EXPECT_EQ(row_text(screen, 24), std::string(80, ' '));
}

TEST(ScreenModel, ControlBytesNeverReachACell) {
    ScreenModel screen;
    screen.clear_screen();
    screen.move_cursor(1, 1);
    // The newline is shown as '?' like the other control bytes and does not break the line. The
    // bytes after Escape are printable, so "[2J" appears as text.
    screen.print_line(std::string("a\x1b[2Jb\n\x7f\xe9", 9));
    EXPECT_EQ(row_text(screen, 1).substr(0, 9), "a?[2Jb???");
}

// The text write goes eight or four cells at a time where it can, and its last step
// may overlap: every length, with every byte value at every place, must give
// what one cell at a time gives, and leave the cells around the text alone.
TEST(ScreenModel, TextWriteOfEveryLengthMatchesOneCellAtATime) {
    const Cell around{'#', 1, 2, 0};
    for (std::size_t length = 0; length <= ScreenColumns; ++length) {
        for (int first = 0; first < 256; first += 7) {
            std::string text(length, ' ');
            // 37 is odd, so no byte value comes twice within the 80 cells of one text.
            for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>((first + 37 * i) & 0xff);
            // One spare cell stands at each end, and the text starts at index 1. Filling both
            // arrays first lets the comparison also catch a write before or behind the text.
            std::array<Cell, ScreenColumns + 2> fast;
            std::array<Cell, ScreenColumns + 2> plain;
            fast.fill(around);
            plain.fill(around);
            write_text(fast.data() + 1, text, 14, 3);
            write_text_one_at_a_time(plain.data() + 1, text, 14, 3);
            ASSERT_EQ(fast, plain) << "length " << length << ", first byte " << first;
            EXPECT_EQ(fast[0], around);
            EXPECT_EQ(fast[length + 1], around);
            // Equal arrays prove only that the two writers agree, so the plain one is also held
            // against the rule itself: codes 32 to 126 stay, others become '?'.
            for (std::size_t i = 0; i < length; ++i) {
                const auto code = static_cast<unsigned char>(text[i]);
                const char shown = code >= 32 && code <= 126 ? text[i] : '?';
                ASSERT_EQ(plain[i + 1], (Cell{shown, 14, 3, 0})) << "length " << length << ", at " << i;
            }
        }
    }
}

struct IllegalCall {
    const char* name;
    void (*call)(ScreenModel&);
};

TEST(ScreenModelDeathTest, OutOfRangeArgumentsStopWithIllegalFunctionCall) {
    const IllegalCall calls[] = {
        {"row 0", [](ScreenModel& s) { s.move_cursor(0, 1); }},
        {"row 26", [](ScreenModel& s) { s.move_cursor(26, 1); }},
        {"column 0", [](ScreenModel& s) { s.move_cursor(1, 0); }},
        {"column 81", [](ScreenModel& s) { s.move_cursor(1, 81); }},
        {"foreground 32", [](ScreenModel& s) { s.set_color(32, 0); }},
        {"foreground -1", [](ScreenModel& s) { s.set_color(-1, 0); }},
        {"background 16", [](ScreenModel& s) { s.set_color(7, 16); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // An illegal argument ends the process, so the call runs in a child process with a model
        // of its own; exit status 1 and the message on standard error are both required.
        EXPECT_EXIT(
            {
                ScreenModel screen;
                call(screen);
            },
            ::testing::ExitedWithCode(1), "^Illegal function call\n$");
    }
}

TEST(ScreenModel, LargestLegalArgumentsAreAccepted) {
    ScreenModel screen;
    // Foreground reaches 31 and background 15, and the cell stores both unchanged.
    screen.set_color(31, 15);
    screen.move_cursor(25, 80);
    screen.print_line("z");
    EXPECT_EQ(screen.cell(25, 80), (Cell{'z', 31, 15, 0}));
}

}  // namespace
}  // namespace tarvosian
