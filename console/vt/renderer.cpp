#include "console/vt/renderer.hpp"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cstring>
#include <limits>
#include <numeric>

#include "console/vt/colors.hpp"
#include "console/vt/cursor_bytes.hpp"

namespace tarvosian {

namespace {

constexpr std::string_view Csi = "\x1b[";
// DECSC and DECRC (ESC 7, ESC 8): the cursor's position and its colors,
// saved and brought back in two bytes each.
constexpr std::string_view SaveCursor = "\0337";
constexpr std::string_view RestoreCursor = "\0338";
constexpr std::string_view EraseToEndOfLine = "\x1b[K";
constexpr std::string_view EraseWholeLine = "\x1b[2K";
constexpr std::string_view Backspace = "\b";
// What the terminal shows where it is not known: no wanted cell looks like it.
constexpr Cell UnknownCell{'\0', 0xff, 0xff, 0xff};
// Frames with more runs than this (a whole screen) are ordered by color, not
// by comparing every run left at each step.
constexpr std::size_t MostRunsComparedEachStep = 16;
// No display shows more cells than this (an 8K screen in a font of 4 x 8
// pixels is 1920 x 540). Where a terminal reports more, the cells beyond are
// not painted, so that no frame takes more than a few megabytes and
// milliseconds whatever size the terminal reports.
constexpr int MostRowsPainted = 1000;
constexpr int MostColumnsPainted = 2000;

void append_number(std::string& out, int value) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// "ESC [ n <final>", with n left out where it is 1, the sequence's default.
void append_move(std::string& out, int count, char final_byte) {
    out += Csi;
    if (count != 1) append_number(out, count);
    out += final_byte;
}

bool blinks(int foreground) { return foreground > 15; }
bool bright(int foreground) { return (foreground & 8) != 0; }

template <typename P>
bool same_pen(const P& a, const P& b) {
    return a.known && b.known && a.foreground == b.foreground && a.background == b.background;
}

constexpr int AnyInk = -1;

}  // namespace

int Renderer::ink(const Cell& cell) const {
    if (cell.character != ' ') return cell.foreground;
    return traits_.blanks_in_light_grey ? StartCell.foreground : AnyInk;
}

bool Renderer::pen_fits(const Pen& pen, const Cell& cell) const {
    if (!pen.known || pen.background != cell.background) return false;
    const int wanted = ink(cell);
    return wanted == AnyInk || pen.foreground == wanted;
}

bool Renderer::joins_run(const Cell& look, const Cell& cell) const {
    if (look.background != cell.background) return false;
    const int look_ink = ink(look);
    const int cell_ink = ink(cell);
    return look_ink == AnyInk || cell_ink == AnyInk || look_ink == cell_ink;
}

void Renderer::set_terminal_size(int rows, int columns) {
    rows = rows > 0 ? rows : ScreenRows;
    columns = columns > 0 ? columns : ScreenColumns;
    if (rows != rows_ || columns != columns_) invalidate();
    rows_ = rows;
    columns_ = columns;
}

int Renderer::visible_rows() const { return std::min(rows_, ScreenRows); }
int Renderer::visible_columns() const { return std::min(columns_, ScreenColumns); }

void Renderer::render(const ScreenModel& screen, std::string& out) {
    // What the program drew last, it is likely to change next: a frame that
    // can end in those colors at no cost does.
    const Pen last_pen{screen.foreground(), screen.background(), true};
    if (!content_known_) {
        out += "\x1b[?25l";  // the cursor stays hidden while the program runs
        state_.head = Head{};
        state_.saved_valid = false;
        clear_terminal(state_, out);
        // Outside the model's area only this first paint writes: what it
        // leaves there stays.
        if (!may_erase()) blacken_beyond_model(state_, out);
        paint_changes(screen.cells(), last_pen, state_, out, false);
        content_known_ = true;
        return;
    }
    // The hidden cursor is left where the last change was written: it cannot
    // be seen, and taking it back to the model's cursor after every frame
    // would cost more than most frames. The restore at the end puts it there.
    std::string changes;
    TerminalState after_changes = state_;
    paint_changes(screen.cells(), last_pen, after_changes, changes, true);
    if (changes.empty()) return;

    // After a key that changed much (the closing screen after the menu), a
    // clear and a repaint of what is left can be shorter than the changes.
    constexpr std::size_t WorthTryingARepaint = 200;
    if (changes.size() > WorthTryingARepaint) {
        std::string repaint;
        TerminalState after_repaint = state_;
        clear_terminal(after_repaint, repaint);
        paint_changes(screen.cells(), last_pen, after_repaint, repaint, false);
        if (repaint.size() < changes.size()) {
            out += repaint;
            state_ = after_repaint;
            return;
        }
    }
    out += changes;
    state_ = after_changes;
}

void Renderer::clear_terminal(TerminalState& state, std::string& out) const {
    if (may_erase()) {
        // The erase fills with the current background, so black it first.
        use_pen_for(state.head.pen, StartCell, out);
        out += Csi;
        out += "2J";
        state.shown.fill(Cell{' ', static_cast<std::uint8_t>(state.head.pen.foreground), 0, 0});
        return;
    }
    // Without an erase, every cell of the model's area is written by the
    // paint that follows, which takes none of it as known.
    state.shown.fill(UnknownCell);
}

void Renderer::blacken_beyond_model(TerminalState& state, std::string& out) const {
    const int rows = std::min(rows_, MostRowsPainted);
    const int columns = std::min(columns_, MostColumnsPainted);
    for (int row = 1; row <= rows; ++row) {
        const int from = row <= visible_rows() ? visible_columns() + 1 : 1;
        if (from > columns) continue;
        move_to(state.head, row, from, nullptr, out);
        use_pen_for(state.head.pen, StartCell, out);
        out.append(static_cast<std::size_t>(columns) + 1 - static_cast<std::size_t>(from), ' ');
        state.head.column = columns + 1;
        // At the terminal's last column the cursor waits to wrap.
        if (state.head.column > columns_) state.head.cursor_known = false;
    }
}

void Renderer::paint_changes(const CellGrid& wanted, const Pen& last_pen, TerminalState& state, std::string& out,
                             bool may_save_cursor) {
    adopt_lookalikes_and_collect_runs(wanted, state.shown);
    if (runs_.empty()) return;
    choose_order(wanted, last_pen, state);
    for (const std::size_t index : order_) {
        const Run& run = runs_[index];
        approach(run, wanted, state, state.head, out);
        // A line that appears on a blank row (a result under a menu) tends to
        // come back there: its start, with its colors, is worth keeping.
        const bool saved_here = state.saved_valid && state.saved.row == state.head.row &&
                                state.saved.column == state.head.column && same_pen(state.saved.pen, state.head.pen);
        if (may_save_cursor && run.starts_a_row_that_was_blank && !saved_here) {
            out += SaveCursor;
            state.saved = state.head;
            state.saved_valid = true;
        }
        write_run(run, wanted, state, out);
    }
}

void Renderer::adopt_lookalikes_and_collect_runs(const CellGrid& wanted, CellGrid& shown) {
    runs_.clear();
    const auto row_bytes = static_cast<std::size_t>(visible_columns()) * sizeof(Cell);
    for (int row = 1; row <= visible_rows(); ++row) {
        // Most rows of most frames are as they were: one comparison skips them,
        // and adopting the cells that look the same keeps it so.
        if (std::memcmp(&wanted[cell_index(row, 1)], &shown[cell_index(row, 1)], row_bytes) == 0) continue;
        const RowChange change = adopt_lookalikes(&wanted[cell_index(row, 1)], &shown[cell_index(row, 1)]);
        add_row_runs(row, &wanted[cell_index(row, 1)], &shown[cell_index(row, 1)], change);
    }
}

Renderer::RowChange Renderer::adopt_lookalikes(const Cell* want, Cell* shown) const {
    const int columns = visible_columns();
    RowChange change{true, true, 0};
    for (int column = 1; column <= columns; ++column) {
        change.was_blank = change.was_blank && shown[column - 1].character == ' ';
        change.becomes_blank = change.becomes_blank && looks_same(want[column - 1], want[columns - 1]);
        if (looks_same(shown[column - 1], want[column - 1])) {
            shown[column - 1] = want[column - 1];
        } else {
            ++change.differing;
        }
    }
    return change;
}

void Renderer::add_row_runs(int row, const Cell* want, const Cell* shown, const RowChange& change) {
    const int columns = visible_columns();
    const Cell last = want[columns - 1];
    if (may_erase() && change.becomes_blank && last.character == ' ' &&
        static_cast<std::size_t>(change.differing) > EraseWholeLine.size()) {
        runs_.push_back({Run::Kind::EraseLine, false, row, 1, columns, last});
        return;
    }

    const std::size_t first_run = runs_.size();
    const int erase_from = erase_to_end_from(want, shown, columns);
    for (int column = 1; column < erase_from; ++column) {
        if (looks_same(shown[column - 1], want[column - 1])) continue;
        Run run{Run::Kind::Cells, false, row, column, column, want[column - 1]};
        while (run.last + 1 < erase_from && !looks_same(shown[run.last], want[run.last]) &&
               joins_run(run.look, want[run.last])) {
            if (ink(run.look) == AnyInk) run.look = want[run.last];
            ++run.last;
        }
        runs_.push_back(run);
        column = run.last;
    }
    if (erase_from <= columns) runs_.push_back({Run::Kind::EraseToEnd, false, row, erase_from, columns, last});
    if (change.was_blank && runs_.size() > first_run && runs_[first_run].kind == Run::Kind::Cells) {
        runs_[first_run].starts_a_row_that_was_blank = true;
    }
}

// The column from which an erase to the end of the line gives the row its
// end, or columns + 1 where writing the cells is as short. The wanted row must
// end in blanks of one background; the erase may start anywhere in them, so
// it starts right behind a change written before it where there is one.
int Renderer::erase_to_end_from(const Cell* want, const Cell* shown, int columns) const {
    const Cell last = want[columns - 1];
    if (!may_erase() || last.character != ' ') return columns + 1;
    int tail = columns;
    while (tail > 1 && looks_same(want[tail - 2], last)) --tail;
    const bool follows_a_change = tail > 1 && !looks_same(shown[tail - 2], want[tail - 2]);
    // What writing the differing cells would take: each of them, and the
    // cells between them written over (at most a jump's three bytes).
    std::size_t writing = 0;
    int first_differing = 0;
    int previous = follows_a_change ? tail - 1 : 0;
    for (int column = tail; column <= columns; ++column) {
        if (looks_same(shown[column - 1], want[column - 1])) continue;
        if (first_differing == 0) first_differing = column;
        if (previous != 0) writing += static_cast<std::size_t>(std::min(column - previous - 1, 3));
        writing += 1;
        previous = column;
    }
    if (first_differing == 0 || writing <= EraseToEndOfLine.size()) return columns + 1;
    return follows_a_change ? tail : first_differing;
}

void Renderer::choose_order(const CellGrid& wanted, const Pen& last_pen, const TerminalState& state) {
    if (runs_.size() < 2) {
        order_.assign(runs_.size(), 0);
        return;
    }
    if (runs_.size() > MostRunsComparedEachStep) {
        order_by_color(wanted, state);
    } else {
        order_by_nearest(wanted, state);
    }
    // Reading order where that is as short all the same.
    reading_order_.resize(runs_.size());
    std::iota(reading_order_.begin(), reading_order_.end(), std::size_t{0});
    if (order_cost(reading_order_, wanted, last_pen, state) <= order_cost(order_, wanted, last_pen, state)) {
        order_.swap(reading_order_);
    }
}

// Among the runs not taken yet that `considered` accepts (asked in reading
// order), the one cheapest to reach from `head`; `head` is moved to where
// reaching it leaves the head. `scratch` holds the bytes tried.
template <typename Considered>
std::size_t Renderer::cheapest_to_reach(Head& head, const CellGrid& wanted, const TerminalState& state,
                                        std::string& scratch, Considered considered) const {
    std::size_t best = 0;
    std::size_t best_cost = std::numeric_limits<std::size_t>::max();
    Head best_head = head;
    for (std::size_t index = 0; index < runs_.size(); ++index) {
        if (taken_[index] || !considered(index)) continue;
        scratch.clear();
        Head reached = head;
        approach(runs_[index], wanted, state, reached, scratch);
        if (scratch.size() < best_cost) {
            best_cost = scratch.size();
            best = index;
            best_head = reached;
        }
    }
    head = best_head;
    return best;
}

// Runs of one color together, in reading order; each next color the one
// whose first run is cheapest to reach.
void Renderer::order_by_color(const CellGrid& wanted, const TerminalState& state) {
    // Each look a number of its own: a blank by its background, anything
    // else by both colors.
    constexpr std::size_t Looks = (MaxForeground + 1) * (MaxBackground + 1) + (MaxBackground + 1);
    auto look_of = [](const Cell& look) -> std::size_t {
        if (look.character == ' ') return (MaxForeground + 1) * (MaxBackground + 1) + look.background;
        return std::size_t{look.foreground} * (MaxBackground + 1) + look.background;
    };
    order_.clear();
    taken_.assign(runs_.size(), false);
    Head head = state.head;
    std::string bytes;
    while (order_.size() < runs_.size()) {
        std::bitset<Looks> seen;
        Head reached = head;
        const std::size_t best = cheapest_to_reach(reached, wanted, state, bytes, [&](std::size_t index) {
            const std::size_t look = look_of(runs_[index].look);  // only the first run left of each look
            if (seen[look]) return false;
            seen[look] = true;
            return true;
        });
        const std::size_t look = look_of(runs_[best].look);
        for (std::size_t index = best; index < runs_.size(); ++index) {
            if (taken_[index] || look_of(runs_[index].look) != look) continue;
            taken_[index] = true;
            order_.push_back(index);
            approach(runs_[index], wanted, state, head, bytes);
            pass_over(runs_[index], head);
        }
    }
}

void Renderer::order_by_nearest(const CellGrid& wanted, const TerminalState& state) {
    // Each time the run cheapest to reach from where the last one ended: the
    // one the current colors fit, the one next to the cursor, or the one at
    // the saved cursor.
    order_.clear();
    taken_.assign(runs_.size(), false);
    Head head = state.head;
    std::string bytes;
    for (std::size_t step = 0; step < runs_.size(); ++step) {
        const std::size_t best = cheapest_to_reach(head, wanted, state, bytes, [](std::size_t) { return true; });
        taken_[best] = true;
        order_.push_back(best);
        pass_over(runs_[best], head);
    }
}

// What an order of the runs costs: the bytes spent reaching the runs (what
// the runs themselves take does not depend on it), and the change from the
// pen it ends in to `last_pen`, which the next frame likely starts in. The
// reaching is spent for sure and that change only perhaps, in a later frame:
// the reaching weighs twice as much.
std::size_t Renderer::order_cost(const std::vector<std::size_t>& order, const CellGrid& wanted, const Pen& last_pen,
                                 const TerminalState& state) const {
    constexpr std::size_t ReachingWeight = 2;
    Head head = state.head;
    std::string bytes;
    for (const std::size_t index : order) {
        approach(runs_[index], wanted, state, head, bytes);
        pass_over(runs_[index], head);
    }
    const std::size_t reaching = bytes.size();
    if (!same_pen(head.pen, last_pen)) set_pen(head.pen, last_pen, bytes);
    return ReachingWeight * reaching + (bytes.size() - reaching);
}

void Renderer::approach(const Run& run, const CellGrid& wanted, const TerminalState& state, Head& head,
                        std::string& out) const {
    auto reach = [&](Head& from, std::string& bytes) {
        if (run.kind == Run::Kind::EraseLine) {
            move_to_row(from, run.row, bytes);
        } else {
            move_to(from, run.row, run.first, &wanted, bytes);
        }
        use_pen_for(from.pen, run.look, bytes);
    };
    // Where the cursor is not known it may wait to wrap at the last column,
    // and some terminals keep that waiting across ESC 8.
    if (!state.saved_valid || !head.cursor_known) {
        reach(head, out);
        return;
    }
    std::string direct;
    Head from_here = head;
    reach(from_here, direct);
    std::string restored(RestoreCursor);
    Head from_saved = state.saved;
    reach(from_saved, restored);
    const bool restore = restored.size() < direct.size();
    out += restore ? restored : direct;
    head = restore ? from_saved : from_here;
}

void Renderer::pass_over(const Run& run, Head& head) const {
    if (run.kind != Run::Kind::Cells) return;  // an erase leaves the cursor where it is
    head.column = run.last + 1;
    if (head.column > columns_) head.cursor_known = false;
}

void Renderer::write_run(const Run& run, const CellGrid& wanted, TerminalState& state, std::string& out) const {
    Cell* shown = &state.shown[cell_index(run.row, 1)];
    switch (run.kind) {
        case Run::Kind::Cells:
            for (int column = run.first; column <= run.last; ++column) {
                write_cell(state.head, wanted[cell_index(run.row, column)], out);
                shown[column - 1] = wanted[cell_index(run.row, column)];
            }
            return;
        case Run::Kind::EraseToEnd: out += EraseToEndOfLine; break;
        case Run::Kind::EraseLine: out += EraseWholeLine; break;
    }
    const Cell blank{' ', static_cast<std::uint8_t>(state.head.pen.foreground),
                     static_cast<std::uint8_t>(state.head.pen.background), 0};
    std::fill(shown + run.first - 1, shown + run.last, blank);
}

void Renderer::use_pen_for(Pen& pen, const Cell& cell, std::string& out) const {
    if (pen_fits(pen, cell)) return;
    // A blank whose foreground cannot be seen keeps the pen's.
    const int wanted = ink(cell);
    const int foreground = wanted != AnyInk ? wanted : pen.known ? pen.foreground : cell.foreground;
    set_pen(pen, Pen{foreground, cell.background, true}, out);
}

void Renderer::set_pen(Pen& pen, const Pen& to, std::string& out) const {
    const int foreground = to.foreground;
    out += Csi;
    bool first = true;
    auto parameter = [&](int value) {
        if (!first) out += ';';
        append_number(out, value);
        first = false;
    };
    if (!pen.known) parameter(0);  // from whatever the terminal had: plain
    if (traits_.bright_sets_bold && pen.known && bright(pen.foreground) && !bright(foreground)) parameter(22);
    if (!pen.known || sgr_foreground(pen.foreground) != sgr_foreground(foreground)) {
        parameter(sgr_foreground(foreground));
    }
    const bool blinked = pen.known && blinks(pen.foreground);
    if (blinks(foreground) && !blinked) parameter(5);
    if (!blinks(foreground) && blinked) parameter(25);
    if (!pen.known || pen.background != to.background) parameter(sgr_background(to.background));
    out += 'm';
    pen = to;
}

void Renderer::write_cell(Head& head, const Cell& cell, std::string& out) const {
    use_pen_for(head.pen, cell, out);
    out += cell.character;
    head.column += 1;
    // At the terminal's last column the cursor waits to wrap: where it really
    // stands depends on the terminal, so the next move is absolute.
    if (head.column > columns_) head.cursor_known = false;
}

// The shortest of the ways along `row` from the head's column to `to`.
void Renderer::move_along_row(const Head& head, int row, int to, const CellGrid* wanted, std::string& out) const {
    const int from = head.column;
    std::string best;
    if (to > from) {
        append_move(best, to - from, 'C');
        // Writing the cells on the way again can be shorter than a jump.
        bool through = wanted != nullptr && to - from < static_cast<int>(best.size());
        for (int column = from; through && column < to; ++column) {
            through = pen_fits(head.pen, (*wanted)[cell_index(row, column)]);
        }
        if (through) {
            best.clear();
            for (int column = from; column < to; ++column) best += (*wanted)[cell_index(row, column)].character;
        }
    } else if (to < from) {
        if (from - to <= 3) {  // shorter than ESC [ n D
            for (int i = to; i < from; ++i) best += Backspace;
        } else {
            append_move(best, from - to, 'D');
        }
        std::string from_start = "\r";
        if (to > 1) append_move(from_start, to - 1, 'C');
        if (from_start.size() < best.size()) best = from_start;
    }
    out += best;
}

void Renderer::move_to(Head& head, int row, int column, const CellGrid* wanted, std::string& out) const {
    if (head.cursor_known && head.row == row && head.column == column) return;

    char position[CursorPositionSize];
    std::string best(position, put_cursor_position(position, row, column));  // absolute

    if (head.cursor_known) {
        std::string relative;
        if (row > head.row) append_move(relative, row - head.row, 'B');
        if (row < head.row) append_move(relative, head.row - row, 'A');
        if (column != head.column) move_along_row(head, row, column, wanted, relative);
        if (relative.size() < best.size()) best = relative;
    }
    out += best;
    head.row = row;
    head.column = column;
    head.cursor_known = true;
}

// Onto `row`, in whichever column is cheapest.
void Renderer::move_to_row(Head& head, int row, std::string& out) const {
    if (head.cursor_known && head.row == row) return;
    char position[CursorPositionSize];
    std::string best(position, put_cursor_position(position, row, 1));
    int column = 1;
    if (head.cursor_known) {
        std::string vertical;
        append_move(vertical, row > head.row ? row - head.row : head.row - row, row > head.row ? 'B' : 'A');
        if (vertical.size() < best.size()) {
            best = vertical;
            column = head.column;
        }
    }
    out += best;
    head.row = row;
    head.column = column;
    head.cursor_known = true;
}

}  // namespace tarvosian
