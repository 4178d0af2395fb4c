/*
 * Checks the main screen, the result line and the closing screen in two ways. RecordingConsole
 * keeps the console calls as text, so their order, colours and places can be compared with a list.
 * ModelConsole carries the calls out on a ScreenModel, which shows what overlapping writes leave
 * and where the cursor ends. The tests that read a model clear it before they paint.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "dice/catalogue.hpp"
#include "screens/closing_screen.hpp"
#include "screens/main_screen.hpp"
#include "screens/result_line.hpp"
#include "tests/support/recording_console.hpp"

namespace tarvosian {
namespace {

using test_support::ModelConsole;
using test_support::RecordingConsole;
using test_support::row_text;

struct Item {
    int row;
    int column;
    int color;
    std::string text;
};

// An item stands for three calls in a fixed order, colour on background 0, move, print, so a
// painter that swaps two of them fails the comparison.
std::vector<std::string> calls_of(const std::vector<Item>& items) {
    std::vector<std::string> calls;
    for (const Item& item : items) {
        calls.push_back("color " + std::to_string(item.color) + " 0");
        calls.push_back("move " + std::to_string(item.row) + " " + std::to_string(item.column));
        calls.push_back("print " + item.text);
    }
    return calls;
}

TEST(MainScreen, SeventyFiveItemsInOrder) {
    // The wording of these two is the program's own choice.
    const std::string credit = "by Tolvenmar Software";
    const std::string notice = "Free to copy: share it with your table!";
    std::vector<Item> expected = {
        {3, 25, 10, " TARVOSIAN"}, {4, 29, 11, credit},
        {5, 21, 13, notice},       {6, 25, 15, "           v1.1"},
        {7, 7, 4, "[-]"},          {7, 12, 12, "To LOWER multiplier"},
        {7, 45, 4, "[+]"},         {7, 49, 12, "To RAISE multiplier"},
    };
    // The position in this string gives the roll: 'E' is at index 10, so it has 10 / 8 + 1 = 2
    // dice with sides[10 % 8] = 6 sides, in row 12 of the second column.
    const std::string keys = "12345678QWERTYUIASDFGHJKZXCVBNM,";
    const int sides[] = {3, 4, 6, 10, 15, 20, 50, 100};
    const int key_columns[] = {1, 20, 40, 60};
    for (int i = 0; i < 32; ++i) {
        const int row = 10 + i % 8;
        // "[E] - Roll" is 10 characters long, so the dice text 11 columns further right leaves one
        // blank between them.
        expected.push_back(
            {row, key_columns[i / 8], 4, std::string("[") + keys[static_cast<std::size_t>(i)] + "] - Roll"});
        expected.push_back(
            {row, key_columns[i / 8] + 11, 12, std::to_string(i / 8 + 1) + "d" + std::to_string(sides[i % 8])});
    }
    expected.push_back({20, 32, 14, "'/' to QUIT!"});
    expected.push_back({22, 30, 9, "Roll which die: "});
    expected.push_back({4, 4, 9, "Modifier:  0"});

    RecordingConsole console;
    paint_main_screen(console, 0.0f);
    EXPECT_EQ(console.calls, calls_of(expected));
    // The menu ends with "[,] - Roll" at row 17, column 60 and "4d100" at
    // row 17, column 71: items 71 and 72, three calls each.
    ASSERT_EQ(console.calls.size(), 3u * 75);
    // Item n starts at call 3 * (n - 1) with its colour, followed by the move at + 1 and the print
    // at + 2.
    EXPECT_EQ(console.calls[3 * 70 + 1], "move 17 60");
    EXPECT_EQ(console.calls[3 * 70 + 2], "print [,] - Roll");
    EXPECT_EQ(console.calls[3 * 71 + 1], "move 17 71");
    EXPECT_EQ(console.calls[3 * 71 + 2], "print 4d100");

    // Our own credit and notice lines: one line each, ending by column 80,
    // the credit naming the maker.
    EXPECT_LE(29 + credit.size() - 1, 80u);
    EXPECT_LE(21 + notice.size() - 1, 80u);
    EXPECT_NE(credit.find("Tolvenmar Software"), std::string::npos);
    for (const std::string& line : {credit, notice}) {
        EXPECT_FALSE(line.empty());
        // Bytes outside this range would show as '?' on the screen model.
        for (const char c : line) EXPECT_TRUE(c >= ' ' && c <= '~');
    }
}

TEST(MainScreen, OnTheScreenModel) {
    ModelConsole console;
    console.clear_screen();
    paint_main_screen(console, 0.0f);
    // These rows hold no item of the main screen. Row 8 among them is where show_result writes, so
    // the menu has to leave it free.
    for (const int row : {1, 2, 8, 9, 18, 19, 21, 23, 24, 25}) {
        EXPECT_EQ(row_text(console.model(), row), std::string(80, ' ')) << "row " << row;
    }
    EXPECT_EQ(row_text(console.model(), 4).substr(3, 12), "Modifier:  0");
    // The modifier line in row 4 is painted last, which leaves the cursor at the start of row 5
    // and the colour at 9.
    EXPECT_EQ(console.model().cursor_row(), 5);
    EXPECT_EQ(console.model().cursor_column(), 1);
    EXPECT_EQ(console.model().foreground(), 9);
    EXPECT_EQ(row_text(console.model(), 17).substr(59, 16), "[,] - Roll 4d100");
    EXPECT_EQ(console.model().cell(17, 71).foreground, 12);
    EXPECT_EQ(console.model().cell(17, 60).foreground, 4);
}

TEST(MainScreen, ModifierLine) {
    struct ModifierCase {
        float modifier;
        std::string line;
    };
    // A number that is not negative has a blank in place of the sign, so the digits of 0 and -1
    // start in the same column. 16777216 has eight digits and is shown with seven, in exponent
    // form.
    const ModifierCase cases[] = {
        {0.0f, "Modifier:  0"},
        {-1.0f, "Modifier: -1"},
        {-16777216.0f, "Modifier: -1.677722E+07"},
        {16777216.0f, "Modifier:  1.677722E+07"},
    };
    for (const auto& [modifier, line] : cases) {
        ModelConsole console;
        console.clear_screen();
        paint_main_screen(console, modifier);
        const std::string row = row_text(console.model(), 4);
        EXPECT_EQ(row.substr(3, line.size()), line);
        // Nothing behind it until the credit line at column 29.
        EXPECT_EQ(row.substr(3 + line.size(), 28 - 3 - line.size()), std::string(25 - line.size(), ' '));
    }
    ModelConsole console;
    console.clear_screen();
    paint_main_screen(console, -16777216.0f);
    EXPECT_EQ(console.model().cell(4, 26).character, '7');  // the 13-character number ends at column 26
}

TEST(ResultLine, LabelAndTotalCellsAndColors) {
    struct ResultCase {
        CommandIndex command;
        float total;
        std::string row_from_32;  // row 8 from column 32
    };
    const ResultCase cases[] = {
        {11, 9.0f, "ROLL 2d6:  9"},    // 10-character label, total from 42
        {12, 13.0f, "ROLL 2d10: 13"},  // 11: the total's sign covers the closing blank
        {12, -3.0f, "ROLL 2d10:-3"},   // the minus sign right behind the colon
        {11, -3.0f, "ROLL 2d6: -3"},     {16, 125.0f, "ROLL 2d100:  125"},  // 12: the total starts behind the label
        {32, -10.0f, "ROLL 4d100: -10"},
    };
    for (const auto& [command, total, text] : cases) {
        const RollChoice& choice = roll_choice(command);
        ModelConsole console;
        console.clear_screen();
        show_result(console, choice, total);
        EXPECT_EQ(row_text(console.model(), 8).substr(31, text.size()), text) << choice.dice_text;
        EXPECT_EQ(row_text(console.model(), 8).substr(31 + text.size()), std::string(80 - 31 - text.size(), ' '));
        for (int column = 32; column < choice.value_column; ++column) {
            EXPECT_EQ(console.model().cell(8, column).foreground, 14) << column;
        }
        // The total's colour starts at value_column even where the label reached it first: "ROLL
        // 2d10: " covers columns 32 to 42, and the total, written second from column 42, takes
        // that last cell over.
        for (int column = choice.value_column; column < 32 + static_cast<int>(text.size()); ++column) {
            EXPECT_EQ(console.model().cell(8, column).foreground, 9) << column;
        }
        EXPECT_EQ(console.model().cursor_row(), 9);
        EXPECT_EQ(console.model().cursor_column(), 1);
    }
}

// Printing the label moves the cursor to row 9, so the total needs a move of its own to get back
// to row 8.
TEST(ResultLine, TwoWritesEachWithItsOwnColorAndMove) {
    RecordingConsole console;
    show_result(console, roll_choice(11), 9.0f);
    const std::vector<std::string> expected = {
        "color 14 0", "move 8 32", "print ROLL 2d6: ", "color 9 0", "move 8 42", "print  9"};
    EXPECT_EQ(console.calls, expected);
}

// print_line leaves the rest of a row as it was. "400" ends at column 47 and the later line at
// column 43, so without the clear between them the old digits would stay in columns 45 to 47.
TEST(ResultLine, AShorterTotalAfterAClearLeavesNothingBehind) {
    ModelConsole console;
    console.clear_screen();
    show_result(console, roll_choice(32), 400.0f);
    console.clear_screen();
    show_result(console, roll_choice(1), 1.0f);
    EXPECT_EQ(row_text(console.model(), 8).substr(31), "ROLL 1d3:  1" + std::string(37, ' '));
}

// The board lines are compared with the program's own constants, so for them this test fixes
// place, colour and order; their text is checked in BoardLinesHaveTheirThreeFields.
TEST(ClosingScreen, FourItems) {
    RecordingConsole console;
    paint_closing_screen(console);
    const std::vector<Item> expected = {
        {3, 10, 14, "Thanks for using another Tolvenmar Software product!"},
        {14, 17, 9, "Be sure to call our Bulletin Boards!"},
        {16, 5, 13, std::string(FirstBoardLine)},
        {17, 5, 13, std::string(SecondBoardLine)},
    };
    EXPECT_EQ(console.calls, calls_of(expected));
}

TEST(ClosingScreen, BoardLinesHaveTheirThreeFields) {
    for (const std::string_view line : {FirstBoardLine, SecondBoardLine}) {
        SCOPED_TRACE(std::string(line));
        // The fields take 20 + 30 + 13 = 63 characters. The test stops here on a wrong length,
        // since substr(50) throws on a line shorter than 50.
        ASSERT_EQ(line.size(), 63u);
        const std::string_view name = line.substr(0, 20);
        EXPECT_NE(name.front(), ' ');
        EXPECT_EQ(line.substr(20, 30), "   -   Up to 9600 baud HST    ");
        const std::string number(line.substr(50));
        ASSERT_EQ(number.size(), 13u);
        // (ddd)555-01dd: the exchange and line range kept for fiction.
        EXPECT_EQ(number[0], '(');
        EXPECT_EQ(number[4], ')');
        EXPECT_EQ(number.substr(5, 6), "555-01");
        for (const std::size_t digit : {1u, 2u, 3u, 11u, 12u}) EXPECT_TRUE(std::isdigit(number[digit])) << number;
    }
    // Two boards with one name would mean a line was copied and not changed.
    EXPECT_NE(FirstBoardLine.substr(0, 20), SecondBoardLine.substr(0, 20));
}

TEST(ClosingScreen, OnTheScreenModel) {
    ModelConsole console;
    console.clear_screen();
    paint_closing_screen(console);
    for (int row = 1; row <= 25; ++row) {
        if (row == 3 || row == 14 || row == 16 || row == 17) continue;
        EXPECT_EQ(row_text(console.model(), row), std::string(80, ' ')) << "row " << row;
    }
    // A board line starts at column 5, so its dash, at index 23, falls on column 28 and the
    // bracket of the number, at index 50, on column 55.
    EXPECT_EQ(console.model().cell(16, 28).character, '-');
    EXPECT_EQ(console.model().cell(17, 28).character, '-');
    EXPECT_EQ(console.model().cell(16, 55).character, '(');
    EXPECT_EQ(console.model().cursor_row(), 18);
    EXPECT_EQ(console.model().cursor_column(), 1);
    EXPECT_EQ(console.model().foreground(), 13);
}

}  // namespace
}  // namespace tarvosian
