#pragma once
// The renderer's motion and pen bytes: cursor moves, colour changes, cells
// and erases, appended to a string while the emitter follows where the
// terminal's cursor stands and which colours it writes in. Every choice
// between ways of doing something is made by one pricing mechanism: each way
// is emitted into scratch bytes, and the shortest is kept.

#include <cstddef>
#include <limits>
#include <string>

#include "console/screen.hpp"
#include "console/vt/terminal_traits.hpp"

namespace tarvosian::vt {

struct Pen {
    int foreground = 7;
    int background = 0;
    bool known = false;
    friend bool operator==(const Pen&, const Pen&) = default;
};

// Where the next character goes, and the colours it gets.
struct Head {
    int row = 1;
    int column = 1;
    bool cursor_known = false;
    Pen pen;
};

// The head, and what ESC 8 brings back once this renderer has sent ESC 7
// since the terminal's content became known: a position and its pen.
struct CursorState {
    Head head;
    Head saved;
    bool saved_valid = false;
    // The last character written in this frame was a blank, or none was: a
    // text written next is heard as a word of its own.
    bool words_parted = true;
};

// A move's target column where any column of the row will do.
inline constexpr int AnyColumn = 0;

class Emitter {
public:
    Emitter(const TerminalTraits& traits, int terminal_columns, const CursorState& cursor, std::string& out)
        : traits_(traits), terminal_columns_(terminal_columns), cursor_(cursor), out_(&out) {}

    const CursorState& cursor() const { return cursor_; }
    const TerminalTraits& traits() const { return traits_; }

    // The one pricing function: the bytes `way` would send from here, or
    // Impossible where it says it cannot be taken (by returning false).
    static constexpr std::size_t Impossible = std::numeric_limits<std::size_t>::max();
    template <typename Way>
    std::size_t price(Way&& way) const {
        std::string scratch;
        Emitter tried(*this, scratch);
        return way(tried) ? scratch.size() : Impossible;
    }

    // Sends the cheapest of `ways` by price (the first of equals), each a
    // callable taking an Emitter& and returning whether it can be taken;
    // returns which one was sent. One of them must be possible.
    template <typename... Ways>
    std::size_t cheapest(Ways&&... ways) {
        std::string best_bytes;
        CursorState best_cursor = cursor_;
        std::size_t best = Impossible;
        std::size_t chosen = 0;
        std::size_t index = 0;
        auto consider = [&](auto& way) {
            std::string scratch;
            Emitter tried(*this, scratch);
            if (way(tried) && scratch.size() < best) {
                best = scratch.size();
                best_bytes.swap(scratch);
                best_cursor = tried.cursor_;
                chosen = index;
            }
            ++index;
        };
        (consider(ways), ...);
        *out_ += best_bytes;
        cursor_ = best_cursor;
        return chosen;
    }

    // To `row`, `column` (or any column of the row), in the colours that
    // `look` is written in: moved from where the cursor is, or from the
    // cursor saved with ESC 7.
    void reach(int row, int column, const Cell& look);
    // Writes the cell at the head, in its colours.
    void write(const Cell& cell);
    // The colours `cell` is written in, where the pen does not show it so.
    void use_pen_for(const Cell& cell);
    // Erases from the head to the end of its row, or the whole row, in the
    // pen's background; the cursor stays.
    void erase_to_end_of_line();
    void erase_line();
    // Erases the whole screen to black blanks; the cursor stays.
    void clear_screen();
    void save_cursor();
    // Whether ESC 7 last saved the head's position and pen.
    bool saved_here() const;
    void hide_cursor();

private:
    Emitter(const Emitter& from, std::string& out) : Emitter(from) { out_ = &out; }

    // The foreground `cell` must be written in, or AnyInk for a blank whose
    // foreground cannot be seen.
    int ink(const Cell& cell) const;
    bool pen_fits(const Pen& pen, const Cell& cell) const;
    void set_pen(const Pen& to);
    void move_to(int row, int column);
    void move_absolute(int row, int column);
    void move_vertically(int row);
    void move_along_row(int column);

    TerminalTraits traits_;
    int terminal_columns_;
    CursorState cursor_;
    std::string* out_;
};

}  // namespace tarvosian::vt
