#include "console/screen.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvosian {

namespace {
void (*illegal_call_cleanup)() = nullptr;
}  // namespace

void set_illegal_call_cleanup(void (*cleanup)()) { illegal_call_cleanup = cleanup; }

void illegal_function_call() {
    if (illegal_call_cleanup != nullptr) illegal_call_cleanup();
    // Standard error is unbuffered: the message is out before the exit.
    (void)std::fputs("Illegal function call\n", stderr);
    std::_Exit(EXIT_FAILURE);
}

void ScreenModel::clear_screen() {
    const std::uint32_t blank = pen_ | bit_cast<std::uint32_t>(Cell{' ', 0, 0, 0});
    for (Cell& cell : cells_) std::memcpy(&cell, &blank, sizeof blank);
    cursor_row_ = 1;
    cursor_column_ = 1;
}

}  // namespace tarvosian
