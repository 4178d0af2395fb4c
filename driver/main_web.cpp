// tarvosian in a browser tab: one key rolls one of 32 dice combinations, "-"
// and "+" move the modifier added to every total, "/" quits. The page's
// terminal (xterm.js) shows the screen and passes on the keys.

#include <cstdlib>

#include "console/web/web_console.hpp"
#include "driver/program.hpp"

int main() {
    using namespace tarvosian;
    WebConsole console;
    RollEvaluator evaluator;
    run_program(console, program_actions(console, evaluator));
    console.finish();
    return EXIT_SUCCESS;
}
