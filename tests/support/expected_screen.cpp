/*
 * Feeds the keys to the program on a model console and returns the resulting screen, whether the
 * program ends or the keys run out.
 */
#include "tests/support/expected_screen.hpp"

#include "driver/program.hpp"
#include "tests/support/recording_console.hpp"

namespace tarvosian::test_support {

ScreenModel screen_after(const std::string& keys) {
    ModelConsole console(keys);
    RollEvaluator evaluator;
    try {
        run_program(console, program_actions(console, evaluator));
    } catch (const KeysRanOut&) {
    }
    return console.model();
}

}  // namespace tarvosian::test_support
