#pragma once
#include "console/console.hpp"
#include "screens/screen_text.hpp"

namespace tarvosian {

inline constexpr int MenuKeyColor = 4;    // red
inline constexpr int MenuDiceColor = 12;  // light red
inline constexpr int MenuFirstRow = 10;
inline constexpr int MenuGroupColumns[4] = {1, 20, 40, 60};
inline constexpr int MenuDiceOffset = 11;  // a menu text is 10 wide, then one blank

// The title block and the modifier keys' legend, above the menu.
inline constexpr ScreenText MainScreenHeader[] = {
    {3, 25, 10, " TARVOSIAN"},
    {4, 29, 11, "by Tolvenmar Software"},
    {5, 21, 13, "Free to copy: share it with your table!"},
    {6, 25, 15, "           v1.1"},
    {7, 7, 4, "[-]"},
    {7, 12, 12, "To LOWER multiplier"},
    {7, 45, 4, "[+]"},
    {7, 49, 12, "To RAISE multiplier"},
};

// Below the menu: the quit hint and the prompt.
inline constexpr ScreenText MainScreenFooter[] = {
    {20, 32, 14, "'/' to QUIT!"},
    {22, 30, 9, "Roll which die: "},
};

inline constexpr int ModifierRow = 4;
inline constexpr int ModifierColumn = 4;
inline constexpr int ModifierColor = 9;

// The whole main screen, written over what is there. The modifier line comes
// last, so the cursor waits at row 5, column 1.
void paint_main_screen(Console& console, float modifier);

}  // namespace tarvosian
