#pragma once
// The bytes that hand a terminal back: colours reset, the cursor moved to a
// position and shown. Built into a caller's buffer without allocating, so
// that a crash handler can prepare and send them.

#include <charconv>
#include <cstddef>
#include <string_view>

namespace tarvosian {

// Room for "ESC[0m ESC[rr;ccH ESC[?25h" with any row and column of an int.
inline constexpr std::size_t HandOverBytesSize = 48;

// "ESC[0m ESC[row;columnH ESC[?25h", the move's defaults left out; `out`
// holds HandOverBytesSize bytes.
inline std::string_view hand_over_bytes(int row, int column, char* out) {
    char* const end = out + HandOverBytesSize;
    char* at = out;
    auto append = [&](std::string_view text) {
        for (const char c : text) {
            if (at != end) *at++ = c;
        }
    };
    append("\x1b[0m\x1b[");
    if (row != 1 || column != 1) at = std::to_chars(at, end, row).ptr;
    if (column != 1) {
        append(";");
        at = std::to_chars(at, end, column).ptr;
    }
    append("H\x1b[?25h");
    return {out, static_cast<std::size_t>(at - out)};
}

}  // namespace tarvosian
