#pragma once
// Turns the screen model into terminal bytes. It remembers what the terminal
// shows and sends only the difference: changed cells, colour changes where the
// colour changes, the cheapest cursor moves, an erase to the end of a line or a
// whole-screen clear where that is shorter. It never sends a line feed, and it
// draws only what fits a terminal smaller than 80 x 25, so nothing scrolls.

#include <string>

#include "console/screen.hpp"

namespace tarvosian {

class Renderer {
public:
    // A terminal of another size shows none of what it showed: start afresh.
    void set_terminal_size(int rows, int columns);
    // The terminal's content and modes are unknown (the first frame, a resume):
    // the next frame hides the cursor and clears the screen first.
    void invalidate() { content_known_ = false; }

    // Appends the bytes that bring the terminal up to date with `screen`;
    // appends nothing when it already shows it.
    void render(const ScreenModel& screen, std::string& out);

private:
    struct Pen {
        int foreground = 7;
        int background = 0;
        bool known = false;
    };
    struct TerminalState {
        CellGrid shown{};
        Pen pen;
        int row = 1;
        int column = 1;
        bool cursor_known = false;
    };

    int visible_rows() const;
    int visible_columns() const;
    enum class Cells { All, FittingThePen };
    // Writes the cells that differ from what the terminal shows: all of them,
    // or only those the current colours can write without a change.
    void paint_changes(const CellGrid& wanted, TerminalState& state, std::string& out, Cells cells) const;
    void clear_terminal(TerminalState& state, std::string& out) const;
    void move_to(TerminalState& state, int row, int column, std::string& out) const;
    void use_pen_for(Pen& pen, const Cell& cell, std::string& out) const;
    void write_cell(TerminalState& state, const Cell& cell, std::string& out) const;

    TerminalState state_;
    bool content_known_ = false;
    int rows_ = ScreenRows;
    int columns_ = ScreenColumns;
};

}  // namespace tarvosian
