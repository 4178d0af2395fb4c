#include "console/vt/emitter.hpp"

#include <charconv>

#include "console/vt/colors.hpp"
#include "console/vt/cursor_bytes.hpp"

namespace tarvosian::vt {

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
bool bright(int foreground) { return (foreground & 8) != 0; }

constexpr int AnyInk = -1;

}  // namespace

int Emitter::ink(const Cell& cell) const {
    if (cell.character != ' ') return cell.foreground;
    return traits_.blanks_in_light_grey ? StartCell.foreground : AnyInk;
}

bool Emitter::pen_fits(const Pen& pen, const Cell& cell) const {
    if (!pen.known || pen.background != cell.background) return false;
    const int wanted = ink(cell);
    return wanted == AnyInk || pen.foreground == wanted;
}

void Emitter::use_pen_for(const Cell& cell) {
    const Pen& pen = cursor_.head.pen;
    if (pen_fits(pen, cell)) return;
    // A blank whose foreground cannot be seen keeps the pen's.
    const int wanted = ink(cell);
    const int foreground = wanted != AnyInk ? wanted : pen.known ? pen.foreground : cell.foreground;
    set_pen(Pen{foreground, cell.background, true});
}

// The foreground, and the other parameters that change, from a pen that
// may be unknown.
void Emitter::set_pen(const Pen& to) {
    Pen& pen = cursor_.head.pen;
    std::string& out = *out_;
    out += Csi;
    bool first = true;
    auto parameter = [&](int value) {
        if (!first) out += ';';
        append_number(out, value);
        first = false;
    };
    if (!pen.known) parameter(0);  // from whatever the terminal had: plain
    if (traits_.bright_sets_bold && pen.known && bright(pen.foreground) && !bright(to.foreground)) parameter(22);
    // The program draws every text on black, so a new pen always has a new
    // foreground: it is sent without asking.
    parameter(sgr_foreground(to.foreground));
    const bool blinked = pen.known && blinks(pen.foreground);
    if (blinks(to.foreground) && !blinked) parameter(5);
    if (!blinks(to.foreground) && blinked) parameter(25);
    if (!pen.known || pen.background != to.background) parameter(sgr_background(to.background));
    out += 'm';
    pen = to;
}

void Emitter::write(const Cell& cell) {
    use_pen_for(cell);
    *out_ += cell.character;
    cursor_.words_parted = cell.character == ' ';
    Head& head = cursor_.head;
    head.column += 1;
    // At the terminal's last column the cursor waits to wrap: where it really
    // stands depends on the terminal, so the next move is absolute.
    if (head.column > terminal_columns_) head.cursor_known = false;
}

void Emitter::reach(int row, int column, const Cell& look) {
    auto from_here = [&](Emitter& way) {
        way.move_to(row, column);
        way.use_pen_for(look);
        return true;
    };
    // Where the cursor is not known it may wait to wrap at the last column,
    // and some terminals keep that waiting across ESC 8.
    auto from_saved = [&](Emitter& way) {
        if (!way.cursor_.saved_valid || !way.cursor_.head.cursor_known) return false;
        *way.out_ += "\0338";
        way.cursor_.head = way.cursor_.saved;
        way.move_to(row, column);
        way.use_pen_for(look);
        return true;
    };
    cheapest(from_here, from_saved);
}

// The cursor moves that no screen reader speaks: absolute, up and down,
// left and right, and a carriage return. Never a backspace (a reader speaks
// the character it lands on) and never a line feed (it can scroll).
void Emitter::move_to(int row, int column) {
    const Head& head = cursor_.head;
    if (head.cursor_known && head.row == row && (column == AnyColumn || head.column == column)) return;
    auto absolute = [&](Emitter& way) {
        way.move_absolute(row, column == AnyColumn ? 1 : column);
        return true;
    };
    auto relative = [&](Emitter& way) {
        if (!way.cursor_.head.cursor_known) return false;
        way.move_vertically(row);
        if (column != AnyColumn) way.move_along_row(column);
        return true;
    };
    auto from_line_start = [&](Emitter& way) {
        if (!way.cursor_.head.cursor_known || column == AnyColumn) return false;
        *way.out_ += '\r';
        way.cursor_.head.column = 1;
        way.move_vertically(row);
        way.move_along_row(column);
        return true;
    };
    cheapest(absolute, relative, from_line_start);
}

void Emitter::move_absolute(int row, int column) {
    char position[CursorPositionSize];
    out_->append(position, put_cursor_position(position, row, column));
    cursor_.head.row = row;
    cursor_.head.column = column;
    cursor_.head.cursor_known = true;
}

void Emitter::move_vertically(int row) {
    Head& head = cursor_.head;
    if (row > head.row) append_move(*out_, row - head.row, 'B');
    if (row < head.row) append_move(*out_, head.row - row, 'A');
    head.row = row;
}

void Emitter::move_along_row(int column) {
    Head& head = cursor_.head;
    if (column > head.column) append_move(*out_, column - head.column, 'C');
    if (column < head.column) append_move(*out_, head.column - column, 'D');
    head.column = column;
}

void Emitter::erase_to_end_of_line() { *out_ += "\x1b[K"; }
void Emitter::erase_line() { *out_ += "\x1b[2K"; }
void Emitter::clear_screen() { *out_ += "\x1b[2J"; }
void Emitter::hide_cursor() { *out_ += "\x1b[?25l"; }

void Emitter::save_cursor() {
    *out_ += "\0337";  // DECSC: the position and the pen
    cursor_.saved = cursor_.head;
    cursor_.saved_valid = true;
}

bool Emitter::saved_here() const {
    const Head& head = cursor_.head;
    const Head& saved = cursor_.saved;
    return cursor_.saved_valid && head.cursor_known && saved.row == head.row && saved.column == head.column &&
           saved.pen.known && saved.pen == head.pen;
}

}  // namespace tarvosian::vt
