#include "tests/support/expected_screen.hpp"

#include "dice/roll_evaluator.hpp"
#include "driver/driver.hpp"
#include "screens/closing_screen.hpp"
#include "screens/main_screen.hpp"
#include "screens/result_line.hpp"
#include "tests/support/recording_console.hpp"

namespace tarvosian::test_support {

namespace {

class ScriptedModelConsole final : public Console {
public:
    explicit ScriptedModelConsole(const std::string& keys) : keys_(keys) {}
    void clear_screen() override { model.clear_screen(); }
    void set_color(int foreground, int background) override { model.set_color(foreground, background); }
    void move_cursor(int row, int column) override { model.move_cursor(row, column); }
    void print_line(std::string_view text) override { model.print_line(text); }
    unsigned char read_key() override {
        if (next_ == keys_.size()) throw KeysRanOut{};
        return static_cast<unsigned char>(keys_[next_++]);
    }
    ScreenModel model;

private:
    const std::string& keys_;
    std::size_t next_ = 0;
};

}  // namespace

ScreenModel screen_after(const std::string& keys) {
    ScriptedModelConsole console(keys);
    RollEvaluator evaluator;
    const DriverActions actions{
        [&](float modifier) { paint_main_screen(console, modifier); },
        [&](const RollChoice& choice, float modifier) { return evaluator.roll_total(choice, modifier); },
        [&](const RollChoice& choice, float total) { show_result(console, choice, total); },
        [&] { paint_closing_screen(console); },
    };
    try {
        run_program(console, actions);
    } catch (const KeysRanOut&) {
    }
    return console.model;
}

}  // namespace tarvosian::test_support
