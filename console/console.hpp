#pragma once
// The five console operations that all output and input go through. The painters
// and the driver see only this; the terminal and the tests supply it.

#include <string_view>

namespace tarvosian {

class Console {
public:
    virtual ~Console() = default;
    virtual void clear_screen() = 0;
    virtual void set_color(int foreground, int background) = 0;
    virtual void move_cursor(int row, int column) = 0;
    // Writes from the cursor along its row, then leaves the cursor at column 1
    // of the next row. Cells behind the text keep what they held.
    virtual void print_line(std::string_view text) = 0;
    // One key: the oldest one typed, waiting for it when there is none.
    virtual unsigned char read_key() = 0;
};

}  // namespace tarvosian
