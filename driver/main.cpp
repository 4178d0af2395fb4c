// tarvosian: one key rolls one of 32 dice combinations, "-" and "+" move the
// modifier added to every total, "/" quits. Keys may also come from a pipe.

#include <cstdlib>
#include <unistd.h>

#include "console/posix/terminal.hpp"
#include "driver/program.hpp"

int main() {
    using namespace tarvosian;
    // With standard input closed no key can ever come: the input has ended
    // before the program began, and the terminal is left untouched.
    if (!open_standard_streams()) return EXIT_SUCCESS;
    TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
    RollEvaluator evaluator;
    run_program(console, program_actions(console, evaluator));
    console.quit();
    return EXIT_SUCCESS;
}
