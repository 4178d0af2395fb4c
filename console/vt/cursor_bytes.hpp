#pragma once
// The bytes that move the cursor, and those that hand a terminal back:
// colours reset, the cursor moved to a position and shown. Built into a
// caller's buffer without allocating, so that a crash handler can prepare and
// send them.

#include <charconv>
#include <cstddef>
#include <string_view>

namespace tarvosian {

// Room for "ESC [ row ; column H" with any row and column of an int.
inline constexpr std::size_t CursorPositionSize = 32;

// Writes "ESC [ row ; column H" at `at`, which has room for
// CursorPositionSize bytes, the defaults (1) left out; returns its end.
inline char* put_cursor_position(char* at, int row, int column) {
    char* const end = at + CursorPositionSize;
    auto put = [&](char c) {
        if (at != end) *at++ = c;
    };
    put('\x1b');
    put('[');
    if (row != 1 || column != 1) at = std::to_chars(at, end, row).ptr;
    if (column != 1) {
        put(';');
        at = std::to_chars(at, end, column).ptr;
    }
    put('H');
    return at;
}

// Room for "ESC[0m", a cursor position and "ESC[?25h".
inline constexpr std::size_t HandOverBytesSize = 48;

// "ESC[0m ESC[row;columnH ESC[?25h"; `out` holds HandOverBytesSize bytes.
inline std::string_view hand_over_bytes(int row, int column, char* out) {
    constexpr std::string_view reset = "\x1b[0m";
    constexpr std::string_view show_cursor = "\x1b[?25h";
    char* at = out + reset.copy(out, reset.size());
    at = put_cursor_position(at, row, column);
    at += show_cursor.copy(at, show_cursor.size());
    return {out, static_cast<std::size_t>(at - out)};
}

}  // namespace tarvosian
