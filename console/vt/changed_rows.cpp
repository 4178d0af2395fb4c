#include "console/vt/changed_rows.hpp"

#include <algorithm>
#include <cstring>

#include "console/vt/render_constants.hpp"

namespace tarvosian::vt {

namespace {

// The row's text extent and the part of [first, last] that is text.
void find_texts(const Cell* want, int columns, RowWork& work) {
    work.text_first = columns + 1;
    work.text_last = 0;
    for (int column = 1; column <= columns; ++column) {
        if (is_black_blank(want[column - 1])) continue;
        work.text_first = std::min(work.text_first, column);
        work.text_last = column;
    }
    work.first_text_sent = std::max(work.first, work.text_first);
    while (work.first_text_sent <= work.last && is_black_blank(want[work.first_text_sent - 1])) ++work.first_text_sent;
    work.last_text_sent = std::min(work.last, work.text_last);
    while (work.last_text_sent >= work.first && is_black_blank(want[work.last_text_sent - 1])) --work.last_text_sent;
}

// The first and the last cell of the texts that hold a changed cell, a text
// being non-blank cells parted by fewer blanks than BlanksBetweenTexts.
void widen_to_changed_texts(const Cell* want, const Cell* shown, int columns, RowWork& work) {
    int column = 1;
    while (column <= columns) {
        if (is_black_blank(want[column - 1])) {
            ++column;
            continue;
        }
        const int text_start = column;
        int text_end = column;
        for (int blanks = 0; column <= columns && blanks < render_constants::BlanksBetweenTexts; ++column) {
            if (is_black_blank(want[column - 1])) {
                ++blanks;
            } else {
                blanks = 0;
                text_end = column;
            }
        }
        bool changed = false;
        for (int cell = text_start; !changed && cell <= text_end; ++cell) {
            changed = !looks_same(shown[cell - 1], want[cell - 1]);
        }
        if (changed) {
            work.first = std::min(work.first, text_start);
            work.last = std::max(work.last, text_end);
        }
        column = text_end + 1;
    }
}

}  // namespace

void collect_changed_rows(const CellGrid& wanted, const CellGrid& shown, int rows, int columns,
                          std::vector<RowWork>& work) {
    const auto row_bytes = static_cast<std::size_t>(columns) * sizeof(Cell);
    for (int row = 1; row <= rows; ++row) {
        const Cell* want = &wanted[cell_index(row, 1)];
        const Cell* show = &shown[cell_index(row, 1)];
        // Most rows of most frames are as they were: one comparison skips them.
        if (std::memcmp(want, show, row_bytes) == 0) continue;
        // From the first to the last cell the terminal does not show as wanted.
        RowWork changed{row, columns + 1, 0, 0, 0, true};
        for (int column = 1; column <= columns; ++column) {
            changed.was_blank = changed.was_blank && looks_same(show[column - 1], StartCell);
            if (looks_same(show[column - 1], want[column - 1])) continue;
            changed.first = std::min(changed.first, column);
            changed.last = column;
        }
        if (changed.first > changed.last) continue;  // blanks in another foreground
        widen_to_changed_texts(want, show, columns, changed);
        find_texts(want, columns, changed);
        work.push_back(changed);
    }
}

RowWork resend(const CellGrid& wanted, int row, int first, int last, int columns) {
    RowWork again{row, first, std::min(last, columns), 0, 0, false};
    find_texts(&wanted[cell_index(row, 1)], columns, again);
    return again;
}

}  // namespace tarvosian::vt
