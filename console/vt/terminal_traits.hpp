#pragma once
// What the renderer must know of a terminal beyond the VT sequences all of
// them share, told by the terminal's name.

#include <string_view>

namespace tarvosian {

// Whether the erase sequences of the terminal named `term` (the TERM value)
// fill with the current background. GNU screen's do not unless it is told so
// (`defbce on`, and then a TERM ending in "-bce"); it sets TERM to "screen",
// "screen.<outer terminal>" or, by choice, a "screen-..." entry. tmux, which
// does fill, can be set up with those names too: there the answer costs
// bytes, not a wrong color.
constexpr bool erase_fills_background(std::string_view term) {
    const bool screen = term == "screen" || term.starts_with("screen.") || term.starts_with("screen-");
    return !screen || term.ends_with("-bce");
}

struct TerminalTraits {
    // Whether the erase sequences fill with the current background (xterm,
    // tmux, the Linux console). Where they may not (GNU screen by default),
    // blanks in black are written instead.
    bool erase_fills_background = true;
    // SGR 90-97 give a bright foreground by setting the bold attribute as
    // well, which 30-37 leave set (the Linux console): a normal foreground
    // after a bright one turns bold off first.
    bool bright_sets_bold = false;
    // The cursor is drawn in the foreground of the cell under it (the Linux
    // console): every blank is written and erased in light grey, the colour
    // at start, so that wherever the cursor goes once the terminal is handed
    // back it shows as usual. Elsewhere a blank takes whatever foreground
    // costs nothing, as it cannot be seen.
    bool blanks_in_light_grey = false;
};

// The traits of the terminal named `term` (the TERM value). The Linux
// console's names are "linux" and its variants ("linux-16color", "linux-m",
// ...).
constexpr TerminalTraits terminal_traits(std::string_view term) {
    const bool linux_console = term.starts_with("linux");
    return {erase_fills_background(term), linux_console, linux_console};
}

}  // namespace tarvosian
