/*
 * Wraps the libvterm emulator and compares what it shows with a screen model. Bytes passed to feed
 * change the emulator's screen, while callbacks note the cursor's visibility, the lines scrolled
 * off and the answers the terminal would send. Both difference functions walk the cells that the
 * terminal and the model share and describe the first mismatch, or return an empty string. The
 * Linux console variant takes bold as brightness, the form into which as_linux_console rewrites
 * bright foreground colours.
 */
#include "tests/support/virtual_terminal.hpp"

#include <vterm.h>

#include <algorithm>
#include <charconv>

namespace tarvosian::test_support {

namespace {

int color_index(const VTermColor& color, bool is_foreground) {
    // Asked first, because in libvterm a default colour also carries an indexed or RGB value,
    // which would otherwise be taken for a colour that was set.
    if (is_foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
    return -2;  // a direct RGB colour: the program never sends one
}

// The ANSI index of each colour of the program's PC palette (1 blue, 4 red,
// 6 brown, 8..15 bright), written out here rather than taken from the
// program, so that a wrong mapping there shows.
constexpr int AnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

std::string describe(int row, int column, const Cell& want, const ShownCell& got, int got_foreground) {
    return "row " + std::to_string(row) + " column " + std::to_string(column) + ": wanted '" + want.character + "' " +
           std::to_string(want.foreground) + " on " + std::to_string(want.background) + ", shown '" + got.character +
           "' ANSI " + std::to_string(got_foreground) + " on " + std::to_string(got.background);
}

}  // namespace

VirtualTerminal::VirtualTerminal(int rows, int columns)
    : vterm_(vterm_new(rows, columns)), screen_(nullptr), rows_(rows), columns_(columns) {
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    // libvterm keeps the pointer to this table and does not copy it, so the table has to outlive
    // the emulator. The lambdas capture nothing and reach the object through `user`; it must
    // therefore stay at the same address.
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
    vterm_output_set_callback(
        vterm_,
        [](const char* bytes, std::size_t length, void* user) {
            static_cast<VirtualTerminal*>(user)->answers_.append(bytes, length);
        },
        this);
    // Comes after the callbacks are set, so that the properties it sets, the cursor's visibility
    // among them, reach the object.
    vterm_screen_reset(screen_, 1);
}

std::string VirtualTerminal::take_answers() {
    std::string taken;
    // The swap leaves answers_ empty, so each answer is handed out once.
    taken.swap(answers_);
    return taken;
}

VirtualTerminal::~VirtualTerminal() { vterm_free(vterm_); }

void VirtualTerminal::feed(std::string_view bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }

void VirtualTerminal::resize(int rows, int columns) {
    // row_text, text and the difference functions go by these two, so they must change together
    // with the emulator's own size.
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vterm_, rows, columns);
}

ShownCell VirtualTerminal::cell(int row, int column) const {
    VTermScreenCell cell{};
    // Rows and columns count from 1 here and from 0 in libvterm.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    const uint32_t code = cell.chars[0];
    // A cell never written reads as a blank. Anything outside printable ASCII becomes '?', so it
    // shows up as a mismatch unless a '?' is wanted there.
    const char character = code == 0 ? ' ' : (code >= 32 && code <= 126 ? static_cast<char>(code) : '?');
    return ShownCell{character, color_index(cell.fg, true), color_index(cell.bg, false), cell.attrs.blink != 0,
                     cell.attrs.bold != 0};
}

std::string VirtualTerminal::row_text(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) text += cell(row, column).character;
    // In a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased.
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
            // PC colour 4 must show as ANSI 1. A foreground above 15 means blinking: 20 wants ANSI
            // 1 with blink, since 20 & 15 is 4. A blank's foreground cannot be seen and is not
            // compared. A default background is -1 and matches nothing, not even black.
            const bool same = got.character == want.character && got.background == AnsiOfPc[want.background & 15] &&
                              (want.character == ' ' || (got.foreground == AnsiOfPc[want.foreground & 15] &&
                                                         got.blink == (want.foreground > 15)));
            if (!same) return describe(row, column, want, got, got.foreground);
        }
    }
    return {};
}

// Bright foregrounds become bold plus the basic colour, and bright backgrounds become the basic
// one: ESC[0;94;101m turns into ESC[0;1;34;41m. Everything else is copied as it is.
std::string as_linux_console(std::string_view bytes) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t start = bytes.find("\x1b[", at);
        if (start == std::string_view::npos) {
            out += bytes.substr(at);
            break;
        }
        std::size_t end = start + 2;
        while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
        out += bytes.substr(at, start - at);
        // Some other sequence, or one cut off by the end of the bytes. It is copied as far as it
        // was scanned, and the byte that stopped the scan goes out with the text after it.
        if (end == bytes.size() || bytes[end] != 'm') {
            out += bytes.substr(start, end - start);
            at = end;
            continue;
        }
        out += "\x1b[";
        const std::string_view parameters = bytes.substr(start + 2, end - start - 2);
        // The <= gives an empty parameter its turn, so ESC[m and a ';' at the end come out
        // unchanged.
        for (std::size_t from = 0; from <= parameters.size();) {
            std::size_t to = parameters.find(';', from);
            if (to == std::string_view::npos) to = parameters.size();
            int value = 0;
            // An empty parameter leaves the value at 0, outside both bright ranges, so the text
            // itself is copied.
            std::from_chars(parameters.data() + from, parameters.data() + to, value);
            if (from != 0) out += ';';
            if (value >= 90 && value <= 97) {
                out += "1;" + std::to_string(value - 60);
            } else if (value >= 100 && value <= 107) {
                out += std::to_string(value - 60);
            } else {
                out += parameters.substr(from, to - from);
            }
            from = to + 1;
        }
        out += 'm';
        at = end + 1;
    }
    return out;
}

std::string difference_on_linux_console(const VirtualTerminal& shown, const ScreenModel& model) {
    constexpr int LightGrey = 7;
    for (int row = 1; row <= std::min(shown.rows(), ScreenRows); ++row) {
        for (int column = 1; column <= std::min(shown.columns(), ScreenColumns); ++column) {
            const Cell want = model.cell(row, column);
            const ShownCell got = shown.cell(row, column);
            // The console's colours at start are 7 on 0, where the emulator has its defaults.
            const int color = got.foreground < 0 ? LightGrey : got.foreground;
            // Bold selects the bright half of the palette: ANSI 1 in bold counts as 9, which is
            // what PC colour 12 asks for.
            const int foreground = color + (got.bold ? 8 : 0);
            const int background = got.background < 0 ? 0 : got.background;
            // Unlike in difference, a blank's foreground counts here: it must be light grey
            // without bold, so a colour or bold left on is reported even where no character is
            // drawn.
            const int wanted_foreground = want.character == ' ' ? LightGrey : AnsiOfPc[want.foreground & 15];
            // The console has no bright backgrounds (the program draws on black only).
            const bool same = got.character == want.character && background == (AnsiOfPc[want.background & 15] & 7) &&
                              foreground == wanted_foreground &&
                              (want.character == ' ' || got.blink == (want.foreground > 15));
            if (!same) return describe(row, column, want, got, foreground);
        }
    }
    return {};
}

}  // namespace tarvosian::test_support
