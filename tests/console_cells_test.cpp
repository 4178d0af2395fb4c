// The Windows console's cells and the rows a frame writes, checked on every
// system: the code has no system header.

#include <gtest/gtest.h>

#include <vector>

#include "console/windows/console_cells.hpp"

namespace tarvosian {
namespace {

TEST(ConsoleCells, ColoursAreTheConsolesAttributeBits) {
    EXPECT_EQ(console_cell(Cell{'e', 14, 0, 0}), (ConsoleCell{u'e', 0x0E}));
    EXPECT_EQ(console_cell(Cell{' ', 7, 1, 0}), (ConsoleCell{u' ', 0x17}));
    EXPECT_EQ(console_cell(Cell{'x', 15, 15, 0}), (ConsoleCell{u'x', 0xFF}));
    // A blinking foreground shows as its steady colour; the unused byte and
    // a character past ASCII never reach the attributes.
    EXPECT_EQ(console_cell(Cell{'?', 16 + 12, 4, 0xFF}), (ConsoleCell{u'?', 0x4C}));
    EXPECT_EQ(console_cell(Cell{'\xe9', 9, 0, 0}), (ConsoleCell{u'\u00e9', 0x09}));
}

// A grid that shows the model as it is: nothing changed yet.
ConsoleGrid shown_as(const ScreenModel& model) {
    ConsoleGrid shown;
    for (std::size_t at = 0; at < shown.size(); ++at) shown[at] = console_cell(model.cells()[at]);
    return shown;
}

void print_at(ScreenModel& model, int row, int column, const char* text) {
    model.move_cursor(row, column);
    model.print_line(text);
}

TEST(ConsoleCells, ChangedRowsGoOutInRunsAndAreTaken) {
    ScreenModel model;
    ConsoleGrid shown = shown_as(model);
    EXPECT_TRUE(take_changed_rows(model, shown, ScreenRows, ScreenColumns).empty());

    print_at(model, 1, 1, "a");
    print_at(model, 3, 80, "b");
    print_at(model, 4, 10, "c");
    print_at(model, 5, 1, "d");
    print_at(model, 25, 40, "e");
    const std::vector<RowRun> runs = take_changed_rows(model, shown, ScreenRows, ScreenColumns);
    EXPECT_EQ(runs, (std::vector<RowRun>{{0, 1}, {2, 5}, {24, 25}}));
    EXPECT_EQ(shown, shown_as(model));
    EXPECT_TRUE(take_changed_rows(model, shown, ScreenRows, ScreenColumns).empty());

    // A change of colour alone is a change.
    model.set_color(12, 0);
    print_at(model, 1, 1, "a");
    EXPECT_EQ(take_changed_rows(model, shown, ScreenRows, ScreenColumns), (std::vector<RowRun>{{0, 1}}));
}

// A window smaller than the model shows only its top left: what lies beyond
// it is neither compared nor taken, and is written once the window grows.
TEST(ConsoleCells, OnlyWhatTheWindowShowsIsComparedAndTaken) {
    ScreenModel model;
    ConsoleGrid shown = shown_as(model);
    print_at(model, 2, 41, "beyond the window's columns");
    print_at(model, 21, 1, "beyond its rows");
    print_at(model, 3, 40, "x");
    EXPECT_EQ(take_changed_rows(model, shown, 20, 40), (std::vector<RowRun>{{2, 3}}));
    EXPECT_EQ(shown[cell_index(2, 41)], console_cell(StartCell));
    EXPECT_EQ(shown[cell_index(3, 41)], console_cell(model.cell(3, 41)));
    EXPECT_EQ(take_changed_rows(model, shown, ScreenRows, ScreenColumns), (std::vector<RowRun>{{1, 2}, {20, 21}}));
    EXPECT_EQ(shown, shown_as(model));
    // A window larger than the model, or none at all.
    EXPECT_TRUE(take_changed_rows(model, shown, 50, 200).empty());
    print_at(model, 1, 1, "z");
    EXPECT_TRUE(take_changed_rows(model, shown, 0, 0).empty());
    EXPECT_EQ(take_changed_rows(model, shown, 50, 200), (std::vector<RowRun>{{0, 1}}));
}

}  // namespace
}  // namespace tarvosian
