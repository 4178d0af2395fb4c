#pragma once
// Turns the screen model into terminal bytes. It remembers what the terminal
// shows and sends only the difference: the changed cells as runs, written in
// the order that costs the fewest bytes, each reached by the cheapest cursor
// move and color change, an erase of a line or of its end, or a whole-screen
// clear where that is shorter. It never sends a line feed, and it draws only
// what fits a terminal smaller than 80 x 25, so nothing scrolls.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.hpp"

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

// What the renderer must know of a terminal beyond the VT sequences all of
// them share.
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

class Renderer {
public:
    explicit Renderer(TerminalTraits traits = {}) : traits_(traits) {}
    void set_traits(TerminalTraits traits) {
        traits_ = traits;
        invalidate();
    }

    // A terminal of another size shows none of what it showed: start afresh.
    void set_terminal_size(int rows, int columns);
    // How much of the model the terminal shows: its top left part.
    int visible_rows() const;
    int visible_columns() const;
    // The terminal's content and modes are unknown (the first frame, a resume):
    // the next frame hides the cursor and clears the screen first, and relies
    // on no cursor or colors it saved before.
    void invalidate() { content_known_ = false; }

    // Appends the bytes that bring the terminal up to date with `screen`;
    // appends nothing when it already shows it.
    void render(const ScreenModel& screen, std::string& out);

private:
    struct Pen {
        int foreground = 7;
        int background = 0;
        bool known = false;
    };
    // Where the next character goes, and the colors it gets.
    struct Head {
        int row = 1;
        int column = 1;
        bool cursor_known = false;
        Pen pen;
    };
    struct TerminalState {
        CellGrid shown{};
        Head head;
        // What ESC 8 brings back, once this renderer has sent ESC 7 since the
        // terminal's content became known: a position and its pen.
        Head saved;
        bool saved_valid = false;
    };
    // A stretch of one row that a frame changes, written in one go.
    struct Run {
        enum class Kind : std::uint8_t { Cells, EraseToEnd, EraseLine };
        Kind kind;
        bool starts_a_row_that_was_blank;
        int row;
        int first;  // columns first..last; an EraseLine starts anywhere on the row
        int last;
        Cell look;  // the colors the run is written in
    };

    bool may_erase() const { return traits_.erase_fills_background; }
    // The foreground `cell` must be written in, or AnyInk for a blank whose
    // foreground cannot be seen.
    int ink(const Cell& cell) const;
    // Whether writing `cell` with `pen` shows it as it should be.
    bool pen_fits(const Pen& pen, const Cell& cell) const;
    // Whether `cell` can be written in the same go as a run in `look`'s colors.
    bool joins_run(const Cell& look, const Cell& cell) const;

    // Writes the cells that differ from what the terminal shows.
    // `last_pen`: the colors the program set last.
    void paint_changes(const CellGrid& wanted, const Pen& last_pen, TerminalState& state, std::string& out,
                       bool may_save_cursor);
    // What a changed row was and becomes.
    struct RowChange {
        bool was_blank;
        bool becomes_blank;
        int differing;  // cells that do not look as wanted
    };
    // Each row of `shown` that differs from `wanted` takes the wanted cells
    // that look the same (a blank's foreground, say), so that it compares
    // equal once it looks the same; the rest of it goes into runs_.
    void adopt_lookalikes_and_collect_runs(const CellGrid& wanted, CellGrid& shown);
    RowChange adopt_lookalikes(const Cell* want, Cell* shown) const;
    void add_row_runs(int row, const Cell* want, const Cell* shown, const RowChange& change);
    int erase_to_end_from(const Cell* want, const Cell* shown, int columns) const;
    // Fills order_: the order the runs are written in.
    void choose_order(const CellGrid& wanted, const Pen& last_pen, const TerminalState& state);
    void order_by_color(const CellGrid& wanted, const TerminalState& state);
    void order_by_nearest(const CellGrid& wanted, const TerminalState& state);
    template <typename Considered>
    std::size_t cheapest_to_reach(Head& head, const CellGrid& wanted, const TerminalState& state, std::string& scratch,
                                  Considered considered) const;
    std::size_t order_cost(const std::vector<std::size_t>& order, const CellGrid& wanted, const Pen& last_pen,
                           const TerminalState& state) const;

    // Brings the head to the start of `run` in the run's colors, the cheapest
    // way: from where it is, or from the saved cursor. Cells passed over on
    // the way are written as `wanted` has them; every cell that differs is
    // written by its own run all the same, so what the terminal shows is
    // tracked by the runs alone.
    void approach(const Run& run, const CellGrid& wanted, const TerminalState& state, Head& head,
                  std::string& out) const;
    // Where the head stands after the run.
    void pass_over(const Run& run, Head& head) const;
    void write_run(const Run& run, const CellGrid& wanted, TerminalState& state, std::string& out) const;
    void clear_terminal(TerminalState& state, std::string& out) const;
    // Without an erase, the cells of a terminal larger than the model are
    // written in black once, as far as a display can show them.
    void blacken_beyond_model(TerminalState& state, std::string& out) const;
    // `wanted`, where given, lets a move write over cells instead of jumping.
    void move_to(Head& head, int row, int column, const CellGrid* wanted, std::string& out) const;
    void move_along_row(const Head& head, int row, int to, const CellGrid* wanted, std::string& out) const;
    void move_to_row(Head& head, int row, std::string& out) const;
    void use_pen_for(Pen& pen, const Cell& cell, std::string& out) const;
    // Sends the SGR that takes the terminal from `pen` to `to`.
    void set_pen(Pen& pen, const Pen& to, std::string& out) const;
    void write_cell(Head& head, const Cell& cell, std::string& out) const;

    TerminalState state_;
    bool content_known_ = false;
    TerminalTraits traits_;
    int rows_ = ScreenRows;
    int columns_ = ScreenColumns;
    // The runs of the frame being painted and the order they go in (and, to
    // compare with it, reading order); kept to spare an allocation per frame.
    std::vector<Run> runs_;
    std::vector<std::size_t> order_;
    std::vector<std::size_t> reading_order_;
    std::vector<bool> taken_;
};

}  // namespace tarvosian
