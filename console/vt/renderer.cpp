#include "console/vt/renderer.hpp"

#include <algorithm>
#include <cstdint>

#include "console/vt/changed_rows.hpp"
#include "console/vt/emitter.hpp"
#include "console/vt/render_constants.hpp"

namespace tarvosian {

namespace {

using vt::AnyColumn;
using vt::Emitter;
using vt::RowWork;

// Cells of one row that a frame sent for a reader to hear.
struct HeardText {
    int row;
    int first;
    int last;
};

// Sends one row's work, the cheapest of three ways: every cell of it
// written; its texts written and the rest of the row erased behind them; or
// the row erased first and its texts written on it. The erases are taken
// only where no text of the row outside the work would go with them.
void send_row(Emitter& emit, const RowWork& work, const CellGrid& wanted, bool may_save_cursor) {
    const Cell* want = &wanted[cell_index(work.row, 1)];
    // A screen reader that reads the stream (speakup) hears the characters
    // written and no cursor move: a text must not follow the last one written
    // in the frame without a blank between them. The blank is one the screen
    // wants anyway: the one before the text, else the one after the last.
    auto part_words = [&](Emitter& way, int& from) {
        if (way.cursor().words_parted || vt::is_black_blank(want[from - 1])) return;
        if (from > 1 && vt::is_black_blank(want[from - 2])) {
            --from;
            return;
        }
        const vt::Head& head = way.cursor().head;
        if (!head.cursor_known || head.row > ScreenRows || head.column > ScreenColumns) return;
        const Cell& after_last = wanted[cell_index(head.row, head.column)];
        if (vt::is_black_blank(after_last)) way.write(after_last);
    };
    auto write_cells = [&](Emitter& way, int from, int to) {
        if (from > to) return;
        part_words(way, from);
        way.reach(work.row, from, want[from - 1]);
        // A line that appears on a blank row (a result under a menu) tends to
        // come back there: its start, with its colours, is worth keeping.
        if (may_save_cursor && work.was_blank && !way.saved_here()) way.save_cursor();
        for (int column = from; column <= to; ++column) way.write(want[column - 1]);
    };
    const bool may_erase = emit.traits().erase_fills_background;
    auto every_cell = [&](Emitter& way) {
        write_cells(way, work.first, work.last);
        return true;
    };
    auto erase_behind = [&](Emitter& way) {
        const int erase_from = work.sends_text() ? work.last_text_sent + 1 : work.first;
        if (!may_erase || erase_from > work.last || work.text_last >= erase_from) return false;
        write_cells(way, work.first, erase_from - 1);
        way.reach(work.row, erase_from, StartCell);
        way.erase_to_end_of_line();
        return true;
    };
    auto erase_first = [&](Emitter& way) {
        const bool covers_the_texts = work.first <= work.text_first && work.last >= work.text_last;
        if (!may_erase || !covers_the_texts) return false;
        way.reach(work.row, AnyColumn, StartCell);
        way.erase_line();
        write_cells(way, work.text_first, work.text_last);
        return true;
    };
    emit.cheapest(every_cell, erase_behind, erase_first);
}

// The rows in reading order, which is also the order in which their texts
// are heard. The rows that only lose cells may instead go first, where the
// cursor already is, before the texts.
void send_rows(Emitter& emit, const std::vector<RowWork>& work, const CellGrid& wanted, bool may_save_cursor) {
    auto in_reading_order = [&](Emitter& way) {
        for (const RowWork& row : work) send_row(way, row, wanted, may_save_cursor);
        return true;
    };
    auto silent_rows_first = [&](Emitter& way) {
        const auto silent =
            std::count_if(work.begin(), work.end(), [](const RowWork& row) { return !row.sends_text(); });
        if (silent == 0 || static_cast<std::size_t>(silent) == work.size()) return false;
        for (const RowWork& row : work) {
            if (!row.sends_text()) send_row(way, row, wanted, may_save_cursor);
        }
        for (const RowWork& row : work) {
            if (row.sends_text()) send_row(way, row, wanted, may_save_cursor);
        }
        return true;
    };
    emit.cheapest(in_reading_order, silent_rows_first);
}

void note_heard(const std::vector<RowWork>& work, std::vector<HeardText>& heard) {
    heard.clear();
    for (const RowWork& row : work) {
        if (row.sends_text()) heard.push_back({row.row, row.first_text_sent, row.last_text_sent});
    }
}

}  // namespace

struct Renderer::Memory {
    TerminalTraits traits;
    int rows = ScreenRows;
    int columns = ScreenColumns;
    bool content_known = false;
    // What the terminal shows, as far as it shows the model.
    CellGrid shown{};
    vt::CursorState cursor;
    // The model's clears when the last frame was sent: more now means a key
    // was taken since.
    std::uint32_t clears_sent = 0;
    // What the frame after the last taken key sent to hear, and what the
    // last frame did.
    std::vector<HeardText> heard_after_last_key;
    std::vector<HeardText> heard;
    std::vector<std::string> spoken;
    // The rows of the frame being sent, and those of a repaint to price
    // against it; kept to spare allocations per frame.
    std::vector<RowWork> work;
    std::vector<RowWork> repaint_work;

    int visible_rows() const { return std::min(rows, ScreenRows); }
    int visible_columns() const { return std::min(columns, ScreenColumns); }
    void paint_whole(Emitter& emit, const CellGrid& wanted, CellGrid& blank, std::vector<RowWork>& rows) const;
    void blacken_beyond_model(Emitter& emit) const;
    void resend_what_the_last_key_sent(const CellGrid& wanted);
    bool changes_cost_no_more_than_a_repaint(const CellGrid& wanted, std::size_t change_bytes) const;
};

Renderer::Renderer(TerminalTraits traits) : memory_(std::make_unique<Memory>()) { memory_->traits = traits; }
Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

void Renderer::set_traits(TerminalTraits traits) {
    memory_->traits = traits;
    invalidate();
}

void Renderer::set_terminal_size(int rows, int columns) {
    rows = rows > 0 ? rows : ScreenRows;
    columns = columns > 0 ? columns : ScreenColumns;
    if (rows != memory_->rows || columns != memory_->columns) invalidate();
    memory_->rows = rows;
    memory_->columns = columns;
}

int Renderer::visible_rows() const { return memory_->visible_rows(); }
int Renderer::visible_columns() const { return memory_->visible_columns(); }

std::optional<std::pair<int, int>> Renderer::cursor_position() const {
    const Memory& m = *memory_;
    const vt::Head& head = m.cursor.head;
    if (!m.content_known || !head.cursor_known || head.row < 1 || head.row > m.rows || head.column < 1 ||
        head.column > m.columns) {
        return std::nullopt;
    }
    return std::pair{head.row, head.column};
}
void Renderer::invalidate() { memory_->content_known = false; }
const std::vector<std::string>& Renderer::spoken_lines() const { return memory_->spoken; }

// A cleared screen and every row on it, in reading order. Without an erase
// nothing of the terminal is known, and every cell of the model's area is
// written.
void Renderer::Memory::paint_whole(Emitter& emit, const CellGrid& wanted, CellGrid& blank,
                                   std::vector<RowWork>& rows) const {
    if (traits.erase_fills_background) {
        emit.use_pen_for(StartCell);  // the erase fills with the current background
        emit.clear_screen();
        blank.fill(StartCell);
    } else {
        blank.fill(render_constants::UnknownCell);
    }
    rows.clear();
    vt::collect_changed_rows(wanted, blank, visible_rows(), visible_columns(), rows);
    for (const RowWork& row : rows) send_row(emit, row, wanted, false);
}

// Without an erase, the cells of a terminal larger than the model are
// written in black once, as far as a display can show them.
void Renderer::Memory::blacken_beyond_model(Emitter& emit) const {
    const int last_row = std::min(rows, render_constants::MostRowsPainted);
    const int last_column = std::min(columns, render_constants::MostColumnsPainted);
    for (int row = 1; row <= last_row; ++row) {
        const int from = row <= visible_rows() ? visible_columns() + 1 : 1;
        if (from > last_column) continue;
        emit.reach(row, from, StartCell);
        for (int column = from; column <= last_column; ++column) emit.write(StartCell);
    }
}

// After a taken key that changed nothing to hear, the texts the last taken
// key sent go again, as they now stand.
void Renderer::Memory::resend_what_the_last_key_sent(const CellGrid& wanted) {
    for (const HeardText& text : heard_after_last_key) {
        const RowWork again = vt::resend(wanted, text.row, text.first, text.last, visible_columns());
        if (text.row > visible_rows() || !again.sends_text()) continue;
        auto same_row = std::find_if(work.begin(), work.end(), [&](const RowWork& row) { return row.row == text.row; });
        if (same_row == work.end()) {
            work.insert(std::upper_bound(work.begin(), work.end(), text.row,
                                         [](int row, const RowWork& other) { return row < other.row; }),
                        again);
            continue;
        }
        // A row that also loses cells elsewhere: one work over both.
        *same_row = vt::resend(wanted, text.row, std::min(same_row->first, again.first),
                               std::max(same_row->last, again.last), visible_columns());
    }
}

// A repaint sends the clear and at least one byte for each cell that is not
// a black blank; counting stops as soon as that is more than the changes.
bool Renderer::Memory::changes_cost_no_more_than_a_repaint(const CellGrid& wanted, std::size_t change_bytes) const {
    constexpr std::size_t ClearBytes = 4;  // ESC [ 2 J
    std::size_t floor = ClearBytes;
    for (int row = 1; row <= visible_rows() && floor < change_bytes; ++row) {
        const Cell* cells = &wanted[cell_index(row, 1)];
        floor += static_cast<std::size_t>(
            std::count_if(cells, cells + visible_columns(), [](const Cell& c) { return !vt::is_black_blank(c); }));
    }
    return change_bytes <= floor;
}

void Renderer::render(const ScreenModel& screen, std::string& out) {
    Memory& m = *memory_;
    const CellGrid& wanted = screen.cells();
    const bool key_taken = screen.clear_count() != m.clears_sent;
    m.clears_sent = screen.clear_count();
    m.spoken.clear();
    m.heard.clear();

    // Where the content is not known, neither are the cursor and its colours.
    vt::CursorState cursor = m.content_known ? m.cursor : vt::CursorState{};
    cursor.words_parted = true;  // a new frame is heard apart from the last
    Emitter emit(m.traits, m.columns, cursor, out);
    if (!m.content_known) {
        emit.hide_cursor();  // the cursor stays hidden while the program runs
        CellGrid blank;
        // Outside the model's area only this first paint writes: what it
        // leaves there stays.
        if (!m.traits.erase_fills_background) m.blacken_beyond_model(emit);
        m.paint_whole(emit, wanted, blank, m.work);
        note_heard(m.work, m.heard);
        m.content_known = true;
        m.shown = wanted;
        m.cursor = emit.cursor();
    } else {
        m.work.clear();
        vt::collect_changed_rows(wanted, m.shown, m.visible_rows(), m.visible_columns(), m.work);
        const bool sends_text =
            std::any_of(m.work.begin(), m.work.end(), [](const RowWork& row) { return row.sends_text(); });
        if (key_taken && !sends_text) m.resend_what_the_last_key_sent(wanted);
        if (m.work.empty()) return;

        const std::size_t start = out.size();
        const vt::CursorState before = emit.cursor();
        send_rows(emit, m.work, wanted, true);
        m.cursor = emit.cursor();
        const std::size_t change_bytes = out.size() - start;
        bool repainted = false;
        // After a key that changed much (the closing screen after the menu), a
        // clear and a repaint can be shorter. It writes at least the clear and
        // every cell that is not a black blank: where the changes cost no more,
        // it is not tried.
        if (m.traits.erase_fills_background && !m.changes_cost_no_more_than_a_repaint(wanted, change_bytes)) {
            std::string repaint_bytes;
            Emitter repaint(m.traits, m.columns, before, repaint_bytes);
            CellGrid blank;
            m.paint_whole(repaint, wanted, blank, m.repaint_work);
            // The changes where they cost the same.
            if (repaint_bytes.size() < change_bytes) {
                out.resize(start);
                out += repaint_bytes;
                m.cursor = repaint.cursor();
                repainted = true;
            }
        }
        note_heard(repainted ? m.repaint_work : m.work, m.heard);
        m.shown = wanted;
    }
    if (key_taken) m.heard_after_last_key = m.heard;
    for (const HeardText& text : m.heard) {
        std::string& line = m.spoken.emplace_back();
        for (int column = text.first; column <= text.last; ++column) line += screen.cell(text.row, column).character;
    }
}

}  // namespace tarvosian
