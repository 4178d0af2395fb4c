#include "console/screen.hpp"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace tarvosian {

namespace {
void (*illegal_call_cleanup)() = nullptr;
}

void set_illegal_call_cleanup(void (*cleanup)()) { illegal_call_cleanup = cleanup; }

void illegal_function_call() {
    if (illegal_call_cleanup != nullptr) illegal_call_cleanup();
    constexpr std::string_view message = "Illegal function call\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, message.data(), message.size());
    std::_Exit(EXIT_FAILURE);
}

void ScreenModel::clear_screen() {
    cells_.fill(Cell{' ', foreground_, background_});
    cursor_row_ = 1;
    cursor_column_ = 1;
}

void ScreenModel::set_color(int foreground, int background) {
    if (foreground < 0 || foreground > MaxForeground || background < 0 || background > MaxBackground) {
        illegal_function_call();
    }
    foreground_ = static_cast<std::uint8_t>(foreground);
    background_ = static_cast<std::uint8_t>(background);
}

void ScreenModel::move_cursor(int row, int column) {
    if (row < 1 || row > ScreenRows || column < 1 || column > ScreenColumns) {
        illegal_function_call();
    }
    cursor_row_ = row;
    cursor_column_ = column;
}

void ScreenModel::print_line(std::string_view text) {
    const auto room = static_cast<std::size_t>(ScreenColumns - cursor_column_ + 1);
    const auto shown = text.substr(0, std::min(text.size(), room));
    auto* cell = &cells_[static_cast<std::size_t>((cursor_row_ - 1) * ScreenColumns + (cursor_column_ - 1))];
    for (const char c : shown) {
        const bool printable = c >= ' ' && c <= '~';
        *cell++ = Cell{printable ? c : '?', foreground_, background_};
    }
    cursor_row_ = std::min(cursor_row_ + 1, ScreenRows);
    cursor_column_ = 1;
}

}  // namespace tarvosian
