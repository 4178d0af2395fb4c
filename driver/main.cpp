// tarvosian: one key rolls one of 32 dice combinations, "-" and "+" move the
// modifier added to every total, "/" quits. Keys may also come from a pipe.

#include <cstdlib>
#include <unistd.h>

#include "console/terminal.hpp"
#include "dice/roll_evaluator.hpp"
#include "driver/driver.hpp"
#include "screens/closing_screen.hpp"
#include "screens/main_screen.hpp"
#include "screens/result_line.hpp"

int main() {
    using namespace tarvosian;
    TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
    RollEvaluator evaluator;
    const DriverActions actions{
        [&](float modifier) { paint_main_screen(console, modifier); },
        [&](const RollChoice& choice, float modifier) { return evaluator.roll_total(choice, modifier); },
        [&](const RollChoice& choice, float total) { show_result(console, choice, total); },
        [&] { paint_closing_screen(console); },
    };
    run_program(console, actions);
    console.finish();
    return EXIT_SUCCESS;
}
