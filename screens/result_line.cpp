/*
 * Shows one finished roll. For 2d6 the label fills columns 32 to 41 and the total's text starts at
 * 42.
 */
#include "screens/result_line.hpp"

#include "console/number_text.hpp"
#include "screens/screen_text.hpp"

namespace tarvosian {

void show_result(Console& console, const RollChoice& choice, float total) {
    draw(console, ResultRow, ResultLabelColumn, ResultLabelColor, choice.result_label);
    draw(console, ResultRow, choice.value_column, ResultTotalColor, format_number(total));
}

}  // namespace tarvosian
