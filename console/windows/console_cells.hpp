#pragma once
// What the Windows console back end shows of the model, as the console's own
// character/attribute cells, and which rows of it a frame must write. Plain
// code with no system header, so that it is tested on every system.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/screen.hpp"

namespace tarvosian {

// A console cell: a UTF-16 character and its attribute word.
struct ConsoleCell {
    char16_t character = 0;
    std::uint16_t attributes = 0;
    friend bool operator==(const ConsoleCell&, const ConsoleCell&) = default;
};

using ConsoleGrid = std::array<ConsoleCell, std::tuple_size_v<CellGrid>>;

// The PC colour numbers are the console's own attribute bits: blue 1, green 2,
// red 4, bright 8, the background four bits higher. The blinking foregrounds
// 16 to 31 show as their steady colours.
constexpr ConsoleCell console_cell(const Cell& cell) {
    return {static_cast<char16_t>(static_cast<unsigned char>(cell.character)),
            static_cast<std::uint16_t>((cell.foreground & 15) | (cell.background & 15) << 4)};
}

// Rows counted from 0: `first` up to, not including, `end`.
struct RowRun {
    int first = 0;
    int end = 0;
    friend bool operator==(const RowRun&, const RowRun&) = default;
};

// Takes into `shown` each of the first `rows` rows whose first `columns`
// cells differ from the model's, and gives the runs of adjacent changed rows:
// each run goes out in one write. Only what the window shows of a row, its
// first `columns` cells, is compared and taken.
inline std::vector<RowRun> take_changed_rows(const ScreenModel& model, ConsoleGrid& shown, int rows, int columns) {
    rows = std::clamp(rows, 0, ScreenRows);
    columns = std::clamp(columns, 0, ScreenColumns);
    const auto changed = [&](int row) {
        for (int column = 1; column <= columns; ++column) {
            const std::size_t at = cell_index(row + 1, column);
            if (shown[at] != console_cell(model.cells()[at])) return true;
        }
        return false;
    };
    std::vector<RowRun> runs;
    for (int row = 0; row < rows;) {
        if (!changed(row)) {
            ++row;
            continue;
        }
        int end = row + 1;
        while (end < rows && changed(end)) ++end;
        for (int taken = row; taken < end; ++taken) {
            for (int column = 1; column <= columns; ++column) {
                const std::size_t at = cell_index(taken + 1, column);
                shown[at] = console_cell(model.cells()[at]);
            }
        }
        runs.push_back({row, end});
        row = end;
    }
    return runs;
}

}  // namespace tarvosian
