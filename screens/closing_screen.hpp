#pragma once
#include "console/console.hpp"
#include "screens/screen_text.hpp"

namespace tarvosian {

// A board line: the name in 20 columns, the fixed middle field, the number.
// The numbers are in the 555-0100..0199 range set aside for fiction.
inline constexpr std::string_view FirstBoardLine = "The Dragon's Hoard     -   Up to 9600 baud HST    (612)555-0147";
inline constexpr std::string_view SecondBoardLine = "Critical Hit BBS       -   Up to 9600 baud HST    (612)555-0183";
static_assert(FirstBoardLine.size() == 63 && SecondBoardLine.size() == 63);

inline constexpr ScreenText ClosingScreen[] = {
    {3, 10, 14, "Thanks for using another Tolvenmar Software product!"},
    {14, 17, 9, "Be sure to call our Bulletin Boards!"},
    {16, 5, 13, FirstBoardLine},
    {17, 5, 13, SecondBoardLine},
};

// Drawn on a cleared screen at the end; the cursor is left at row 18, column 1.
void paint_closing_screen(Console& console);

}  // namespace tarvosian
