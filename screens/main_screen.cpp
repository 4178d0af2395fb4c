#include "screens/main_screen.hpp"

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
        draw(console, row, column, MenuKeyColour, choice.menu_text);
        draw(console, row, column + MenuDiceOffset, MenuDiceColour, choice.dice_text);
    }
    for (const ScreenText& item : MainScreenFooter) draw(console, item);
    const std::string modifier_line = "Modifier: " + format_number(modifier);
    draw(console, ModifierRow, ModifierColumn, ModifierColour, modifier_line);
}

}  // namespace tarvosian
