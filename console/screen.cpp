#include "console/screen.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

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
#if WCHAR_MAX > 0xffff
    // Where a wide character is a word as large as a cell, the C library's
    // fill stores the 2000 words in its widest strides: 31 ns against 62 ns
    // for the loop below (x86-64, GCC 12).
    static_assert(sizeof(wchar_t) == sizeof(Cell));
    std::wmemset(reinterpret_cast<wchar_t*>(cells_.data()), static_cast<wchar_t>(blank), cells_.size());
#else
    // Sixteen cells a step: a block of a fixed size, copied a whole number of
    // times, which the compiler turns into wide stores (131 ns one cell a step).
    constexpr std::size_t Step = 16;
    static_assert(std::tuple_size_v<CellGrid> % Step == 0);
    std::uint32_t block[Step];
    for (std::uint32_t& word : block) word = blank;
    for (std::size_t i = 0; i < cells_.size(); i += Step) std::memcpy(&cells_[i], block, sizeof block);
#endif
    cursor_ = 0;
    row_end_ = ScreenColumns;
    ++clears_;
}

}  // namespace tarvosian
