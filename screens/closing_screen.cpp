/*
 * Draws the closing texts in table order, without clearing first.
 */
#include "screens/closing_screen.hpp"

namespace tarvosian {

void paint_closing_screen(Console& console) {
    for (const ScreenText& item : ClosingScreen) draw(console, item);
}

}  // namespace tarvosian
