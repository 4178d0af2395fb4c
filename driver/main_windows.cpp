// tarvosian for the Windows console: one key rolls one of 32 dice combinations,
// "-" and "+" move the modifier added to every total, "/" quits. Keys may also
// come from a file or pipe.

#include <cstdlib>
#include <windows.h>

#include "console/windows/windows_console.hpp"
#include "driver/program.hpp"

int main() {
    using namespace tarvosian;
    WindowsConsole console(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE));
    RollEvaluator evaluator;
    run_program(console, program_actions(console, evaluator));
    console.finish();
    return EXIT_SUCCESS;
}
