#pragma once
#include <string_view>

#include "console/console.hpp"

namespace tarvosian {

// One text of a screen: where it stands, its colour (always on black), what it says.
struct ScreenText {
    int row;
    int column;
    int color;
    std::string_view text;
};

// Every text is drawn by the same three steps, the colour set for each one.
inline void draw(Console& console, int row, int column, int color, std::string_view text) {
    console.set_color(color, 0);
    console.move_cursor(row, column);
    console.print_line(text);
}

inline void draw(Console& console, const ScreenText& item) {
    draw(console, item.row, item.column, item.color, item.text);
}

}  // namespace tarvosian
