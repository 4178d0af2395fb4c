// tarvosian: one key rolls one of 32 dice combinations, "-" and "+" move the
// modifier added to every total, "/" quits. Keys may also come from a pipe.

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "console/posix/terminal.hpp"
#include "driver/program.hpp"

int main() {
    using namespace tarvosian;
    // With standard input closed no key can ever be read: a read error, and
    // the terminal is left untouched.
    if (!open_standard_streams()) {
        report_unreadable_keys(EBADF);
        return EXIT_FAILURE;
    }
    TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
    RollEvaluator evaluator;
    run_program(console, program_actions(console, evaluator));
    console.quit();
    return EXIT_SUCCESS;
}
