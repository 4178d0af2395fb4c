#include "console/screen.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace tarvosian {

namespace {

void (*illegal_call_cleanup)() = nullptr;

// Every key repaints the whole menu, so this loop is the program's hottest:
// each cell is put together and stored as one word, and the compiler may do
// several at once (the text and the cells never overlap).
void write_text(Cell* __restrict cells, const char* __restrict text, std::size_t length, std::uint32_t pen) {
    constexpr auto character_unit = std::bit_cast<std::uint32_t>(Cell{'\x01', 0, 0, 0});
    for (std::size_t i = 0; i < length; ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        const std::uint32_t printable = code - 32u < 95u ? code : std::uint32_t{'?'};
        const std::uint32_t word = pen | printable * character_unit;
        std::memcpy(&cells[i], &word, sizeof word);
    }
}

}  // namespace

void set_illegal_call_cleanup(void (*cleanup)()) { illegal_call_cleanup = cleanup; }

void illegal_function_call() {
    if (illegal_call_cleanup != nullptr) illegal_call_cleanup();
    constexpr std::string_view message = "Illegal function call\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, message.data(), message.size());
    std::_Exit(EXIT_FAILURE);
}

void ScreenModel::clear_screen() {
    const std::uint32_t blank = pen_ | std::bit_cast<std::uint32_t>(Cell{' ', 0, 0, 0});
    for (Cell& cell : cells_) std::memcpy(&cell, &blank, sizeof blank);
    cursor_row_ = 1;
    cursor_column_ = 1;
}

void ScreenModel::set_color(int foreground, int background) {
    if (foreground < 0 || foreground > MaxForeground || background < 0 || background > MaxBackground) {
        illegal_function_call();
    }
    pen_ = std::bit_cast<std::uint32_t>(
        Cell{'\0', static_cast<std::uint8_t>(foreground), static_cast<std::uint8_t>(background), 0});
}

void ScreenModel::move_cursor(int row, int column) {
    if (row < 1 || row > ScreenRows || column < 1 || column > ScreenColumns) {
        illegal_function_call();
    }
    cursor_row_ = row;
    cursor_column_ = column;
}

void ScreenModel::print_line(std::string_view text) {
    const std::size_t room = ScreenColumns + 1 - static_cast<std::size_t>(cursor_column_);
    const auto shown = text.substr(0, std::min(text.size(), room));
    write_text(&cells_[cell_index(cursor_row_, cursor_column_)], shown.data(), shown.size(), pen_);
    cursor_row_ = std::min(cursor_row_ + 1, ScreenRows);
    cursor_column_ = 1;
}

}  // namespace tarvosian
