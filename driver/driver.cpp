#include "driver/driver.hpp"

#include "dice/single_precision.hpp"

namespace tarvosian {

void run_program(Console& console, const DriverActions& actions) {
    float modifier = 0.0f;
    console.clear_screen();
    for (;;) {
        actions.paint_main_screen(modifier);
        const CommandIndex command = find_command(to_upper(console.read_key()));
        // A key outside the table changes nothing: no clear, just the repaint.
        if (command == 0) continue;
        console.clear_screen();
        if (command <= RollCommandCount) {
            const RollChoice& choice = roll_choice(command);
            actions.show_result(choice, actions.roll_total(choice, modifier));
        } else if (command == QuitCommand) {
            actions.paint_closing_screen();
            return;
        } else if (command == LowerCommand) {
            modifier = rounded_to_single(modifier + -1.0f);  // one single-precision step: stays at -2^24
        } else if (command == RaiseCommand) {
            modifier = rounded_to_single(modifier + 1.0f);  // and at +2^24; -1 then +1 gives positive zero
        }
    }
}

}  // namespace tarvosian
