#include "screens/main_screen.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "console/number_text.hpp"
#include "dice/catalogue.hpp"

namespace tarvosian {

void paint_main_screen(Console& console, float modifier) {
    for (const ScreenText& item : MainScreenHeader) draw(console, item);
    // The menu is filled group by group, each group from row 10 down to row 17.
    for (const RollChoice& choice : RollCatalogue) {
        const int group = (choice.index - 1) / 8;
        const int row = MenuFirstRow + (choice.index - 1) % 8;
        const int column = MenuGroupColumns[group];
        draw(console, row, column, MenuKeyColor, choice.menu_text);
        draw(console, row, column + MenuDiceOffset, MenuDiceColor, choice.dice_text);
    }
    for (const ScreenText& item : MainScreenFooter) draw(console, item);
    // One text, joined without going to the heap: this runs for every key.
    constexpr std::string_view label = "Modifier: ";
    const std::string number = format_number(modifier);
    std::array<char, 40> line{};
    const std::size_t length = std::min(label.size() + number.size(), line.size());
    std::copy(label.begin(), label.end(), line.begin());
    std::copy_n(number.begin(), length - label.size(), line.begin() + static_cast<std::ptrdiff_t>(label.size()));
    draw(console, ModifierRow, ModifierColumn, ModifierColor, std::string_view(line.data(), length));
}

}  // namespace tarvosian
