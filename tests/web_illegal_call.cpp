// A program on the browser back end that makes an illegal call after its
// first key, for the browser tests: "Illegal function call" must show in the
// page's terminal, below what the last frame showed, and no key is taken
// after it.

#include "console/web/web_console.hpp"

int main() {
    using namespace tarvosian;
    WebConsole console;
    console.clear_screen();
    console.set_color(14, 0);
    console.move_cursor(3, 5);
    console.print_line("before the illegal call");
    (void)console.read_key();
    console.move_cursor(26, 1);  // past the last row
    console.finish();
    return 0;
}
