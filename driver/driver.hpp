#pragma once
#include <functional>

#include "console/console.hpp"
#include "dice/catalogue.hpp"

namespace tarvosian {

// What the loop needs done but does not do itself, built once by the entry.
struct DriverActions {
    std::function<void(float modifier)> paint_main_screen;
    std::function<float(const RollChoice& choice, float modifier)> roll_total;
    std::function<void(const RollChoice& choice, float total)> show_result;
    std::function<void()> paint_closing_screen;
};

// "a".."z" become "A".."Z"; every other code, 128..255 included, stays.
constexpr unsigned char to_upper(unsigned char key) {
    return key >= 'a' && key <= 'z' ? static_cast<unsigned char>(key - ('a' - 'A')) : key;
}

// The program's one loop: paint, read a key, act on it. Returns once "/" has
// had the closing screen painted. Owns the modifier, which starts at 0.
void run_program(Console& console, const DriverActions& actions);

}  // namespace tarvosian
