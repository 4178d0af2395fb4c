#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/colors.hpp"
#include "console/renderer.hpp"
#include "tests/support/virtual_terminal.hpp"

namespace tarvosian {
namespace {

using test_support::VirtualTerminal;

TEST(Colors, PcPaletteToSgr) {
    // PC order: black, blue, green, cyan, red, magenta, brown, light grey, then bright.
    const int foreground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    const int background[16] = {40, 44, 42, 46, 41, 45, 43, 47, 100, 104, 102, 106, 101, 105, 103, 107};
    for (int color = 0; color < 16; ++color) {
        EXPECT_EQ(sgr_foreground(color), foreground[color]) << color;
        EXPECT_EQ(sgr_background(color), background[color]) << color;
    }
}

// Renders `model` into the emulator and checks the emulator shows it.
std::string present(Renderer& renderer, const ScreenModel& model, VirtualTerminal& terminal) {
    std::string bytes;
    renderer.render(model, bytes);
    terminal.feed(bytes);
    EXPECT_EQ(test_support::difference(terminal, model), "");
    EXPECT_EQ(bytes.find('\n'), std::string::npos) << "a line feed can scroll";
    return bytes;
}

TEST(Renderer, FirstFrameHidesTheCursorAndClearsToRealBlack) {
    VirtualTerminal terminal;
    terminal.feed("garbage left by the shell\x1b[44m\x1b[2J");
    ScreenModel model;
    model.clear_screen();
    Renderer renderer;
    const std::string bytes = present(renderer, model, terminal);
    EXPECT_EQ(bytes.rfind("\x1b[?25l", 0), 0u);
    EXPECT_FALSE(terminal.cursor_visible());
    const auto corner = terminal.cell(25, 80);
    EXPECT_EQ(corner.background, 0);  // black itself, not the default background
    EXPECT_EQ(terminal.text(), std::string(25, '\n'));
}

TEST(Renderer, NothingChangedSendsNothing) {
    VirtualTerminal terminal;
    ScreenModel model;
    model.clear_screen();
    model.set_color(14, 0);
    model.move_cursor(8, 32);
    model.print_line("ROLL 2d6: ");
    Renderer renderer;
    present(renderer, model, terminal);
    // Writing the same text again, or moving the cursor, changes no cell.
    model.move_cursor(8, 32);
    model.print_line("ROLL 2d6: ");
    model.set_color(9, 0);
    EXPECT_EQ(present(renderer, model, terminal), "");
}

TEST(Renderer, OnlyTheChangedCellsAreSent) {
    VirtualTerminal terminal;
    ScreenModel model;
    model.clear_screen();
    model.set_color(9, 0);
    model.move_cursor(4, 4);
    model.print_line("Modifier:  0");
    Renderer renderer;
    present(renderer, model, terminal);
    model.clear_screen();
    model.move_cursor(4, 4);
    model.print_line("Modifier:  1");
    const std::string bytes = present(renderer, model, terminal);
    EXPECT_EQ(bytes.find("Modifier"), std::string::npos) << bytes;
    EXPECT_LE(bytes.size(), 8u) << bytes;  // a move and the one digit
}

// Random screens, one frame after another, at several terminal sizes: the
// emulator always shows what fits of the model, and nothing scrolls.
TEST(Renderer, RandomFramesAlwaysMatchTheModel) {
    const std::pair<int, int> sizes[] = {{25, 80}, {30, 100}, {24, 80}, {20, 60}, {25, 79}, {1, 1}};
    std::mt19937 random(7);
    for (const auto& [rows, columns] : sizes) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
        VirtualTerminal terminal(rows, columns);
        Renderer renderer;
        renderer.set_terminal_size(rows, columns);
        ScreenModel model;
        for (int frame = 0; frame < 300; ++frame) {
            const int operations = static_cast<int>(random() % 12);
            for (int i = 0; i < operations; ++i) {
                switch (random() % 8) {
                    case 0: model.clear_screen(); break;
                    case 1:
                    case 2:
                        model.set_color(static_cast<int>(random() % 32),
                                        random() % 4 == 0 ? static_cast<int>(random() % 16) : 0);
                        break;
                    case 3:
                    case 4:
                        model.move_cursor(static_cast<int>(random() % 25) + 1, static_cast<int>(random() % 80) + 1);
                        break;
                    default: {
                        std::string text(random() % 30 + 1, ' ');
                        for (char& c : text) c = random() % 3 == 0 ? ' ' : static_cast<char>('!' + random() % 94);
                        model.print_line(text);
                    }
                }
            }
            std::string bytes;
            renderer.render(model, bytes);
            terminal.feed(bytes);
            ASSERT_EQ(test_support::difference(terminal, model), "") << "frame " << frame;
            ASSERT_EQ(terminal.scrolled_lines(), 0) << "frame " << frame;
        }
    }
}

TEST(Renderer, ANewSizeRepaintsEverything) {
    VirtualTerminal terminal;
    ScreenModel model;
    model.clear_screen();
    model.set_color(10, 0);
    model.move_cursor(3, 25);
    model.print_line(" TARVOSIAN");
    Renderer renderer;
    present(renderer, model, terminal);
    VirtualTerminal resized(30, 100);
    resized.feed("stale text");
    renderer.set_terminal_size(30, 100);
    present(renderer, model, resized);
    EXPECT_EQ(resized.row_text(1), "");
    EXPECT_EQ(resized.row_text(3), "                         TARVOSIAN");
}

}  // namespace
}  // namespace tarvosian
