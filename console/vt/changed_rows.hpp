#pragma once
// What a frame must send, row by row: the renderer's runs. A row with a
// changed cell is sent from the first to the last cell of its texts that
// hold a change, every blank between them written, so that a reader hears
// each such text whole and nothing else of the row.

#include <vector>

#include "console/screen.hpp"

namespace tarvosian::vt {

// One row's share of a frame. Columns count from 1; a range whose first is
// past its last is empty.
struct RowWork {
    int row;
    // The cells sent: the texts with a change, and the changed cells around
    // them (a blank where a longer text stood).
    int first;
    int last;
    // The row's first and last cell that is not a black blank, anywhere in
    // it (first > last for a blank row).
    int text_first;
    int text_last;
    // The terminal showed only black blanks there before.
    bool was_blank;

    // The last cell sent that is not a black blank, first - 1 for none.
    int last_text_sent = 0;
    // The first such cell, last + 1 for none.
    int first_text_sent = 0;
    bool sends_text() const { return first_text_sent <= last_text_sent; }
};

// A blank in black: what a cleared terminal shows, no part of a text.
constexpr bool is_black_blank(const Cell& cell) { return cell.character == ' ' && cell.background == 0; }

// Appends a RowWork for each of the first `rows` rows whose first `columns`
// cells `shown` does not show as `wanted` has them, top to bottom.
void collect_changed_rows(const CellGrid& wanted, const CellGrid& shown, int rows, int columns,
                          std::vector<RowWork>& work);

// The work that sends the cells `first` to `last` of `row` again as they
// stand, where nothing of them changed.
RowWork resend(const CellGrid& wanted, int row, int first, int last, int columns);

}  // namespace tarvosian::vt
