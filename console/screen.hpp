#pragma once
// The screen model: 25 x 80 cells, the current colours and the cursor. Plain
// data and pure operations; the terminal back end shows it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/bit_cast.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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

// One cell of a text: a byte that is not printable ASCII is stored as '?',
// so no control byte ever reaches the terminal.
inline std::uint32_t text_cell(char character, std::uint32_t pen) {
    constexpr auto character_unit = bit_cast<std::uint32_t>(Cell{'\x01', 0, 0, 0});
    const auto code = static_cast<unsigned char>(character);
    const std::uint32_t printable = code - 32u < 95u ? code : std::uint32_t{'?'};
    return pen | printable * character_unit;
}

// Every key repaints the whole menu, 75 texts of 3 to 39 characters, so
// writing a text is the program's hottest loop. Each cell is put together and
// stored as one word (`pen` is the colours of a cell with no character): one
// at a time here, for any processor, and four at a time with SSE2 below.
inline void write_text_portable(Cell* __restrict cells, const char* __restrict text, std::size_t length,
                                std::uint32_t pen) {
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t word = text_cell(text[i], pen);
        std::memcpy(&cells[i], &word, sizeof word);
    }
}

#if defined(__SSE2__) || defined(_M_X64)
namespace sse2 {

// The cells of four bytes of a text: checked, widened to words and given
// their colours in a few SSE2 instructions.
inline __m128i four_cells(const char* text, __m128i pen) {
    std::int32_t bytes;
    std::memcpy(&bytes, text, sizeof bytes);
    const __m128i characters = _mm_cvtsi32_si128(bytes);
    // As signed bytes, 32 to 126 are those above 31 and below 127.
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi8(characters, _mm_set1_epi8(31)), _mm_cmplt_epi8(characters, _mm_set1_epi8(127)));
    const __m128i shown =
        _mm_or_si128(_mm_and_si128(printable, characters), _mm_andnot_si128(printable, _mm_set1_epi8('?')));
    const __m128i zero = _mm_setzero_si128();
    return _mm_or_si128(_mm_unpacklo_epi16(_mm_unpacklo_epi8(shown, zero), zero), pen);
}

inline void store(Cell* cells, __m128i words) { _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), words); }

}  // namespace sse2

// Four cells at a time; a text of four or more ends with the four cells
// before its end, which may overlap cells just written, with the same words.
inline void write_text(Cell* __restrict cells, const char* __restrict text, std::size_t length, std::uint32_t pen) {
    // The character is the lowest byte of a cell's word.
    static_assert(bit_cast<std::uint32_t>(Cell{'\x01', 0, 0, 0}) == 1);
    if (length < 4) {
        write_text_portable(cells, text, length, pen);
        return;
    }
    const __m128i pens = _mm_set1_epi32(static_cast<int>(pen));
    for (std::size_t i = 0; i + 4 < length; i += 4) sse2::store(cells + i, sse2::four_cells(text + i, pens));
    sse2::store(cells + length - 4, sse2::four_cells(text + length - 4, pens));
}
#else
inline void write_text(Cell* __restrict cells, const char* __restrict text, std::size_t length, std::uint32_t pen) {
    write_text_portable(cells, text, length, pen);
}
#endif

class ScreenModel {
public:
    void clear_screen();
    void set_color(int foreground, int background) {
        if (foreground < 0 || foreground > MaxForeground || background < 0 || background > MaxBackground) {
            illegal_function_call();
        }
        pen_ = bit_cast<std::uint32_t>(
            Cell{'\0', static_cast<std::uint8_t>(foreground), static_cast<std::uint8_t>(background), 0});
    }
    void move_cursor(int row, int column) {
        if (row < 1 || row > ScreenRows || column < 1 || column > ScreenColumns) illegal_function_call();
        cursor_ = cell_index(row, column);
        row_end_ = cell_index(row, ScreenColumns) + 1;
    }
    // Text past column 80 is dropped; a line end on row 25 leaves the cursor at
    // row 25, column 1 (the model never scrolls). A byte that is not printable
    // ASCII is stored as '?', so no control byte ever reaches the terminal.
    // The cursor moves on before the text is written, whose wide stores may
    // alias anything and would have it read back from memory.
    void print_line(std::string_view text) {
        const std::size_t at = cursor_;
        const std::size_t end = row_end_;
        cursor_ = std::min(end, LastRowStart);
        row_end_ = std::min(end + ScreenColumns, std::tuple_size_v<CellGrid>);
        // The length goes along: the text need not end in a null.
        // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
        write_text(&cells_[at], text.data(), std::min(text.size(), end - at), pen_);
    }

    const Cell& cell(int row, int column) const { return cells_[cell_index(row, column)]; }
    const CellGrid& cells() const { return cells_; }
    int cursor_row() const { return static_cast<int>(cursor_ / ScreenColumns) + 1; }
    int cursor_column() const { return static_cast<int>(cursor_ % ScreenColumns) + 1; }
    int foreground() const { return bit_cast<Cell>(pen_).foreground; }
    int background() const { return bit_cast<Cell>(pen_).background; }
    // How many clears so far: every accepted key clears first, so a renderer
    // can tell a key was taken even where the screen stays the same.
    std::uint32_t clear_count() const { return clears_; }

private:
    CellGrid cells_ = [] {
        CellGrid cells;
        cells.fill(StartCell);
        return cells;
    }();
    // The current colours, as a cell with no character held in one word: set
    // and read whole, as the text writes want it.
    std::uint32_t pen_ = bit_cast<std::uint32_t>(Cell{'\0', 7, 0, 0});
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
