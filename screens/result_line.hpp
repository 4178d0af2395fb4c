#pragma once
#include "console/console.hpp"
#include "dice/catalogue.hpp"

namespace tarvosian {

inline constexpr int ResultRow = 8;
inline constexpr int ResultLabelColumn = 32;
inline constexpr int ResultLabelColor = 14;  // yellow
inline constexpr int ResultTotalColor = 9;   // light blue

// Row 8: the roll's label, then its total at the choice's value column. Two
// separate writes: where the total reaches into the label, the total wins.
void show_result(Console& console, const RollChoice& choice, float total);

}  // namespace tarvosian
