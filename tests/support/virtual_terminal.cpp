#include "tests/support/virtual_terminal.hpp"

#include <vterm.h>

#include <algorithm>

#include "console/vt/colors.hpp"

namespace tarvosian::test_support {

namespace {

int color_index(const VTermColor& color, bool is_foreground) {
    if (is_foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
    return -2;  // a direct RGB colour: the program never sends one
}

}  // namespace

VirtualTerminal::VirtualTerminal(int rows, int columns)
    : vterm_(vterm_new(rows, columns)), screen_(nullptr), rows_(rows), columns_(columns) {
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    static const VTermScreenCallbacks table = [] {
        VTermScreenCallbacks t{};
        t.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<VirtualTerminal*>(user)->cursor_visible_ = value->boolean;
            return 1;
        };
        t.sb_pushline = [](int, const VTermScreenCell*, void* user) {
            ++static_cast<VirtualTerminal*>(user)->scrolled_lines_;
            return 1;
        };
        return t;
    }();
    vterm_screen_set_callbacks(screen_, &table, this);
    vterm_screen_reset(screen_, 1);
}

VirtualTerminal::~VirtualTerminal() { vterm_free(vterm_); }

void VirtualTerminal::feed(std::string_view bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }

void VirtualTerminal::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vterm_, rows, columns);
}

ShownCell VirtualTerminal::cell(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    const uint32_t code = cell.chars[0];
    const char character = code == 0 ? ' ' : (code >= 32 && code <= 126 ? static_cast<char>(code) : '?');
    return ShownCell{character, color_index(cell.fg, true), color_index(cell.bg, false), cell.attrs.blink != 0};
}

std::string VirtualTerminal::row_text(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) text += cell(row, column).character;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string VirtualTerminal::text() const {
    std::string all;
    for (int row = 1; row <= rows_; ++row) all += row_text(row) + '\n';
    return all;
}

int VirtualTerminal::cursor_row() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row + 1;
}

int VirtualTerminal::cursor_column() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.col + 1;
}

std::string difference(const VirtualTerminal& shown, const ScreenModel& model) {
    for (int row = 1; row <= std::min(shown.rows(), ScreenRows); ++row) {
        for (int column = 1; column <= std::min(shown.columns(), ScreenColumns); ++column) {
            const Cell want = model.cell(row, column);
            const ShownCell got = shown.cell(row, column);
            const bool same = got.character == want.character && got.background == ansi_color_index(want.background) &&
                              (want.character == ' ' || (got.foreground == ansi_color_index(want.foreground & 15) &&
                                                         got.blink == (want.foreground > 15)));
            if (!same) {
                return "row " + std::to_string(row) + " column " + std::to_string(column) + ": wanted '" +
                       want.character + "' " + std::to_string(want.foreground) + " on " +
                       std::to_string(want.background) + ", shown '" + got.character + "' ANSI " +
                       std::to_string(got.foreground) + " on " + std::to_string(got.background);
            }
        }
    }
    return {};
}

}  // namespace tarvosian::test_support
