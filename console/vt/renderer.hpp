#pragma once
// Turns the screen model into terminal bytes, so that what is sent is heard
// as well as seen. It remembers what the terminal shows and sends the rows
// that changed: on each, the texts with a changed cell whole, blanks and
// all, so a screen reader speaks them as they stand; a full frame row by row
// in reading order; and after an accepted key that changes nothing on the
// screen (a total that repeats) what the previous accepted key sent, again.
// Moves and colours are the cheapest by price; it never sends a line feed
// or a backspace, and it draws only what fits a terminal smaller than
// 80 x 25, so nothing scrolls.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.hpp"
#include "console/vt/terminal_traits.hpp"

namespace tarvosian {

class Renderer {
public:
    explicit Renderer(TerminalTraits traits = {});
    ~Renderer();
    Renderer(Renderer&&) noexcept;
    Renderer& operator=(Renderer&&) noexcept;

    void set_traits(TerminalTraits traits);
    // A terminal of another size shows none of what it showed: start afresh.
    void set_terminal_size(int rows, int columns);
    // How much of the model the terminal shows: its top left part.
    int visible_rows() const;
    int visible_columns() const;
    // The terminal's content and modes are unknown (the first frame, a resume):
    // the next frame hides the cursor and clears the screen first, and relies
    // on no cursor or colors it saved before.
    void invalidate();

    // Appends the bytes that bring the terminal up to date with `screen`;
    // appends nothing when it already shows it and no key was taken.
    void render(const ScreenModel& screen, std::string& out);

    // Where the terminal's cursor stands after the frames sent, as row and
    // column; none when that is not known.
    std::optional<std::pair<int, int>> cursor_position() const;

    // What the last render sent for a reader to hear: one line per row that
    // sent text, in the order sent, each its cells from the first to the last
    // non-blank one sent. Empty for a frame that sent none (an ignored key,
    // an erase only).
    const std::vector<std::string>& spoken_lines() const;

private:
    struct Memory;
    std::unique_ptr<Memory> memory_;
};

}  // namespace tarvosian
