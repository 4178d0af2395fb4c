#pragma once
// The screen model: 25 x 80 cells, the current colours and the cursor. Plain
// data and pure operations; the terminal back end shows it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvosian {

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;
inline constexpr int MaxForeground = 31;  // 16..31 are the blinking colours
inline constexpr int MaxBackground = 15;

// Four plain bytes, so that a cell is written and compared as one word.
struct Cell {
    char character;
    std::uint8_t foreground;
    std::uint8_t background;
    std::uint8_t unused;
    friend bool operator==(const Cell&, const Cell&) = default;
};
inline constexpr Cell StartCell{' ', 7, 0, 0};

// A blank shows only its background: its foreground cannot be seen.
constexpr bool looks_same(const Cell& a, const Cell& b) {
    if (a.character == ' ' && b.character == ' ') return a.background == b.background;
    return a == b;
}

using CellGrid = std::array<Cell, static_cast<std::size_t>(ScreenRows) * ScreenColumns>;

// Where the cell of a screen position (counted from 1) stands in a CellGrid.
constexpr std::size_t cell_index(int row, int column) {
    return static_cast<std::size_t>(row - 1) * ScreenColumns + static_cast<std::size_t>(column - 1);
}

// An out-of-range row, column or colour is a programming error: the handler
// restores the terminal, says "Illegal function call" on standard error and
// ends the process with a failure status.
[[noreturn]] void illegal_function_call();
// What illegal_function_call runs first; the terminal back end sets it.
void set_illegal_call_cleanup(void (*cleanup)());

// Writes `text` into the cells from `cells` on, each in the given colours. A byte that is not printable ASCII is
// stored as '?', so no control byte ever reaches the terminal. Every key repaints the
// whole menu, 75 texts of 3 to 39 characters, so this is the program's
// hottest loop: it takes several cells a step where the processor can.
void write_text(Cell* cells, std::string_view text, std::uint8_t foreground, std::uint8_t background);
// The same, one cell at a time: what the fast write must match.
void write_text_one_at_a_time(Cell* cells, std::string_view text, std::uint8_t foreground, std::uint8_t background);

class ScreenModel {
public:
    void clear_screen();
    void set_color(int foreground, int background) {
        if (foreground < 0 || foreground > MaxForeground || background < 0 || background > MaxBackground) {
            illegal_function_call();
        }
        colours_ = static_cast<std::uint16_t>(foreground | background << 8);
    }
    void move_cursor(int row, int column) {
        if (row < 1 || row > ScreenRows || column < 1 || column > ScreenColumns) illegal_function_call();
        cursor_ = cell_index(row, column);
        row_end_ = cell_index(row, ScreenColumns) + 1;
    }
    // Text past column 80 is dropped; a line end on row 25 leaves the cursor at
    // row 25, column 1 (the model never scrolls). The cursor moves on before
    // the text is written, whose stores would otherwise have it read back.
    void print_line(std::string_view text) {
        const std::size_t at = cursor_;
        const std::size_t end = row_end_;
        cursor_ = std::min(end, LastRowStart);
        row_end_ = std::min(end + ScreenColumns, std::tuple_size_v<CellGrid>);
        write_text(&cells_[at], text.substr(0, end - at), static_cast<std::uint8_t>(colours_ & 0xFF),
                   static_cast<std::uint8_t>(colours_ >> 8));
    }

    const Cell& cell(int row, int column) const { return cells_[cell_index(row, column)]; }
    const CellGrid& cells() const { return cells_; }
    int cursor_row() const { return static_cast<int>(cursor_ / ScreenColumns) + 1; }
    int cursor_column() const { return static_cast<int>(cursor_ % ScreenColumns) + 1; }
    int foreground() const { return colours_ & 0xFF; }
    int background() const { return colours_ >> 8; }
    // How many clears so far: every accepted key clears first, so a renderer
    // can tell a key was taken even where the screen stays the same.
    std::uint32_t clear_count() const { return clears_; }

private:
    // Aligned for the clear's widest stores.
    alignas(32) CellGrid cells_ = [] {
        CellGrid cells;
        cells.fill(StartCell);
        return cells;
    }();
    // The current colours, the foreground in the low byte: one store sets
    // them and one load reads them. Stored a byte at a time and read back
    // whole, as the text write wants them, they would cost a stall on every
    // text.
    std::uint16_t colours_ = 7;
    // The cursor as the index of its cell, and the end of its row: a text is
    // written from there and cut at the end with no arithmetic on rows and
    // columns, and the line end is the next row's start. Against a row and a
    // column, 4 % off every key.
    static constexpr std::size_t LastRowStart = cell_index(ScreenRows, 1);
    std::size_t cursor_ = 0;
    std::size_t row_end_ = ScreenColumns;
    std::uint32_t clears_ = 0;
};

}  // namespace tarvosian
