#include "console/renderer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "console/colors.hpp"

namespace tarvosian {

namespace {

constexpr std::string_view Csi = "\x1b[";

void append_number(std::string& out, int value) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// "ESC [ n <final>", with n left out where it is 1, the sequence's default.
void append_move(std::string& out, int count, char final_byte) {
    out += Csi;
    if (count != 1) append_number(out, count);
    out += final_byte;
}

bool blinks(int foreground) { return foreground > 15; }

// Whether writing `cell` with `pen` shows it as it should be.
bool pen_fits(const auto& pen, const Cell& cell) {
    if (!pen.known || pen.background != cell.background) return false;
    return cell.character == ' ' || pen.foreground == cell.foreground;
}

}  // namespace

void Renderer::set_terminal_size(int rows, int columns) {
    rows = rows > 0 ? rows : ScreenRows;
    columns = columns > 0 ? columns : ScreenColumns;
    if (rows != rows_ || columns != columns_) invalidate();
    rows_ = rows;
    columns_ = columns;
}

int Renderer::visible_rows() const { return std::min(rows_, ScreenRows); }
int Renderer::visible_columns() const { return std::min(columns_, ScreenColumns); }

void Renderer::render(const ScreenModel& screen, std::string& out) {
    if (!content_known_) {
        out += "\x1b[?25l";  // the cursor stays hidden while the program runs
        state_.pen.known = false;
        state_.cursor_known = false;
        clear_terminal(state_, out);
        paint_changes(screen.cells(), state_, out, Cells::All);
        content_known_ = true;
        return;
    }
    // The hidden cursor is left where the last change was written: it cannot
    // be seen, and taking it back to the model's cursor after every frame
    // would cost more than most frames. The restore at the end puts it there.
    std::string changes;
    TerminalState after_changes = state_;
    paint_changes(screen.cells(), after_changes, changes, Cells::All);
    if (changes.empty()) return;

    // Writing first what the current colours can write saves a colour change
    // when a frame has two colours (a roll's label and total); whichever order
    // is shorter goes.
    std::string fitting_first;
    TerminalState after_fitting_first = state_;
    paint_changes(screen.cells(), after_fitting_first, fitting_first, Cells::FittingThePen);
    paint_changes(screen.cells(), after_fitting_first, fitting_first, Cells::All);
    if (fitting_first.size() < changes.size()) {
        changes.swap(fitting_first);
        after_changes = after_fitting_first;
    }

    // After a key that changed much (the closing screen after the menu), a
    // clear and a repaint of what is left can be shorter than the changes.
    constexpr std::size_t WorthTryingARepaint = 200;
    if (changes.size() > WorthTryingARepaint) {
        std::string repaint;
        TerminalState after_repaint = state_;
        clear_terminal(after_repaint, repaint);
        paint_changes(screen.cells(), after_repaint, repaint, Cells::All);
        if (repaint.size() < changes.size()) {
            out += repaint;
            state_ = after_repaint;
            return;
        }
    }
    out += changes;
    state_ = after_changes;
}

void Renderer::clear_terminal(TerminalState& state, std::string& out) const {
    // The erase fills with the current background, so black it first.
    use_pen_for(state.pen, StartCell, out);
    out += Csi;
    out += "2J";
    state.shown.fill(Cell{' ', static_cast<std::uint8_t>(state.pen.foreground), 0, 0});
}

void Renderer::paint_changes(const CellGrid& wanted, TerminalState& state, std::string& out, Cells cells) const {
    const int columns = visible_columns();
    const Pen pass_pen = state.pen;  // a FittingThePen pass never changes it
    for (int row = 1; row <= visible_rows(); ++row) {
        const Cell* want = &wanted[cell_index(row, 1)];
        Cell* shown = &state.shown[cell_index(row, 1)];
        // Most rows of most frames are as they were: one comparison skips them
        // (the loop below keeps the cells that look the same equal, too).
        if (std::memcmp(want, shown, static_cast<std::size_t>(columns) * sizeof(Cell)) == 0) continue;
        // From column `tail` on, the wanted row is blanks of one background,
        // which an erase to the end of the line can give at once.
        const Cell last = want[columns - 1];
        int tail = columns + 1;
        if (last.character == ' ') {
            tail = columns;
            while (tail > 1 && looks_same(want[tail - 2], last)) --tail;
        }

        for (int column = 1; column <= columns; ++column) {
            if (looks_same(shown[column - 1], want[column - 1])) {
                shown[column - 1] = want[column - 1];
                continue;
            }
            if (cells == Cells::FittingThePen && !pen_fits(pass_pen, want[column - 1])) continue;
            if (column >= tail) {
                int differing = 0;
                for (int c = column; c <= columns; ++c) differing += !looks_same(shown[c - 1], want[c - 1]);
                Pen pen = state.pen;
                std::string colour;
                use_pen_for(pen, last, colour);
                const bool allowed = cells == Cells::All || colour.empty();
                if (allowed && colour.size() + 3 < static_cast<std::size_t>(differing)) {
                    move_to(state, row, column, out);
                    use_pen_for(state.pen, last, out);
                    out += Csi;
                    out += 'K';
                    for (int c = column; c <= columns; ++c) shown[c - 1] = last;
                    break;
                }
            }
            move_to(state, row, column, out);
            write_cell(state, want[column - 1], out);
            shown[column - 1] = want[column - 1];
        }
    }
}

void Renderer::use_pen_for(Pen& pen, const Cell& cell, std::string& out) const {
    if (pen_fits(pen, cell)) return;
    // A blank keeps the pen's foreground: only its background shows.
    const int foreground = cell.character == ' ' && pen.known ? pen.foreground : cell.foreground;
    out += Csi;
    bool first = true;
    auto parameter = [&](int value) {
        if (!first) out += ';';
        append_number(out, value);
        first = false;
    };
    if (!pen.known) parameter(0);  // from whatever the terminal had: plain
    if (!pen.known || sgr_foreground(pen.foreground) != sgr_foreground(foreground)) {
        parameter(sgr_foreground(foreground));
    }
    const bool blinked = pen.known && blinks(pen.foreground);
    if (blinks(foreground) && !blinked) parameter(5);
    if (!blinks(foreground) && blinked) parameter(25);
    if (!pen.known || pen.background != cell.background) parameter(sgr_background(cell.background));
    out += 'm';
    pen = Pen{foreground, cell.background, true};
}

void Renderer::write_cell(TerminalState& state, const Cell& cell, std::string& out) const {
    use_pen_for(state.pen, cell, out);
    out += cell.character;
    state.column += 1;
    // At the terminal's last column the cursor waits to wrap: where it really
    // stands depends on the terminal, so the next move is absolute.
    if (state.column > columns_) state.cursor_known = false;
}

void Renderer::move_to(TerminalState& state, int row, int column, std::string& out) const {
    if (state.cursor_known && state.row == row && state.column == column) return;

    std::string best;  // absolute: ESC [ row ; column H, the defaults left out
    best += Csi;
    if (row != 1 || column != 1) append_number(best, row);
    if (column != 1) {
        best += ';';
        append_number(best, column);
    }
    best += 'H';

    if (state.cursor_known) {
        std::string relative;
        if (row > state.row) append_move(relative, row - state.row, 'B');
        if (row < state.row) append_move(relative, state.row - row, 'A');
        if (column > state.column) {
            std::string right;
            append_move(right, column - state.column, 'C');
            // Writing the unchanged cells again can be shorter than a jump.
            const int gap = column - state.column;
            bool through = row == state.row && gap <= static_cast<int>(right.size());
            for (int c = state.column; through && c < column; ++c) {
                through = pen_fits(state.pen, state.shown[cell_index(row, c)]);
            }
            if (through) {
                right.clear();
                for (int c = state.column; c < column; ++c) right += state.shown[cell_index(row, c)].character;
            }
            relative += right;
        } else if (column < state.column) {
            std::string left;
            append_move(left, state.column - column, 'D');
            std::string from_start = "\r";
            if (column > 1) append_move(from_start, column - 1, 'C');
            relative += from_start.size() <= left.size() ? from_start : left;
        }
        if (relative.size() < best.size()) best = relative;
    }
    out += best;
    state.row = row;
    state.column = column;
    state.cursor_known = true;
}

}  // namespace tarvosian
