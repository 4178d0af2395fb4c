/*
 * Binds the loop's four actions to the real painters and dice. The lambdas keep references, so
 * console and evaluator must outlive the returned record.
 */
#include "driver/program.hpp"

#include "screens/closing_screen.hpp"
#include "screens/main_screen.hpp"
#include "screens/result_line.hpp"

namespace tarvosian {

DriverActions program_actions(Console& console, RollEvaluator& evaluator) {
    // Filled by position: paint, roll, show, closing.
    return DriverActions{
        [&console](float modifier) { paint_main_screen(console, modifier); },
        [&evaluator](const RollChoice& choice, float modifier) { return evaluator.roll_total(choice, modifier); },
        [&console](const RollChoice& choice, float total) { show_result(console, choice, total); },
        [&console] { paint_closing_screen(console); },
    };
}

}  // namespace tarvosian
