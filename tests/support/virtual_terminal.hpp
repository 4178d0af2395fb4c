#pragma once
// A real terminal emulator (libvterm) for the tests: whatever the program
// writes is fed in, and the screen is read back cell by cell.

#include <string>
#include <string_view>

#include "console/screen.hpp"

struct VTerm;
struct VTermScreen;

namespace tarvosian::test_support {

struct ShownCell {
    char character;  // '?' for anything outside printable ASCII
    int foreground;  // ANSI index 0..15, or -1 for the terminal's default
    int background;  // likewise
    bool blink;
    bool bold;
};

class VirtualTerminal {
public:
    explicit VirtualTerminal(int rows = 25, int columns = 80);
    ~VirtualTerminal();
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int columns);
    // What the emulator answered to the bytes fed so far (a cursor report
    // for ESC [ 6 n), taken out.
    std::string take_answers();

    // Rows and columns count from 1, as on the program's screen.
    ShownCell cell(int row, int column) const;
    // The row's characters, trailing blanks removed.
    std::string row_text(int row) const;
    // The whole screen as text, one line a row, trailing blanks removed.
    std::string text() const;
    int cursor_row() const;
    int cursor_column() const;
    bool cursor_visible() const { return cursor_visible_; }
    // How often the screen scrolled a line off its top.
    int scrolled_lines() const { return scrolled_lines_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }

private:
    VTerm* vterm_;
    VTermScreen* screen_;
    int rows_;
    int columns_;
    bool cursor_visible_ = true;  // set by the emulator's callbacks
    int scrolled_lines_ = 0;
    std::string answers_;
};

// Where the emulator's screen shows something other than the model (in the
// part of the model that fits it), described; empty when it matches. A blank
// shows only its background, so only that is compared for blanks.
std::string difference(const VirtualTerminal& shown, const ScreenModel& model);

// The Linux console's colours in the emulator: `bytes` with their SGR
// parameters spelled as the console takes them. There 90-97 set the bold
// attribute as well as the colour 30-37, and bold stays set until 0 or 22;
// 100-107 are 40-47. Fed into a VirtualTerminal, its cells then hold the
// console's colour as a colour 0..7 and the bold attribute that brightens it.
std::string as_linux_console(std::string_view bytes);

// difference() for a VirtualTerminal fed as_linux_console(): a foreground is
// its colour brightened by bold, and every blank must be light grey (7, not
// bold), as the console's cursor takes the colour of the cell under it.
std::string difference_on_linux_console(const VirtualTerminal& shown, const ScreenModel& model);

}  // namespace tarvosian::test_support
