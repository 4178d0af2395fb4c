// The whole program but the operating system: the driver with its real
// painters and dice, the screen model, the key decoder and the renderer, over
// any keys. Before every key the frame is replayed into a terminal emulator,
// which must then show exactly the model, and the model must be sound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/model_console.hpp"
#include "console/vt/renderer.hpp"
#include "dice/roll_evaluator.hpp"
#include "driver/program.hpp"
#include "tests/support/erase_sequences.hpp"
#include "tests/support/keys.hpp"
#include "tests/support/virtual_terminal.hpp"

namespace {

using namespace tarvosian;

void check(bool condition) {
    if (!condition) std::abort();
}

class ReplayingConsole final : public ScreenModelConsole {
public:
    ReplayingConsole(std::string keys, int rows, int columns, TerminalTraits traits)
        : keys_(std::move(keys)), traits_(traits), renderer_(traits), terminal_(rows, columns) {
        renderer_.set_terminal_size(rows, columns);
    }

private:
    void fill_key_queue(std::string& keys) override {
        present();
        keys.push_back(static_cast<char>(keys_.next()));
    }

    void present() {
        check(model_.cursor_row() >= 1 && model_.cursor_row() <= ScreenRows);
        check(model_.cursor_column() >= 1 && model_.cursor_column() <= ScreenColumns);
        check(model_.foreground() >= 0 && model_.foreground() <= MaxForeground);
        check(model_.background() >= 0 && model_.background() <= MaxBackground);
        for (const Cell& cell : model_.cells()) {
            check(cell.character >= ' ' && cell.character <= '~');
            check(cell.foreground <= MaxForeground && cell.background <= MaxBackground);
        }
        std::string frame;
        renderer_.render(model_, frame);
        check(frame.find('\n') == std::string::npos);
        // Without erase (as in GNU screen), no erase in display or line.
        check(traits_.erase_fills_background || !test_support::contains_erase(frame));
        if (traits_.bright_sets_bold) {
            terminal_.feed(test_support::as_linux_console(frame));
            check(test_support::difference_on_linux_console(terminal_, model_).empty());
        } else {
            terminal_.feed(frame);
            check(test_support::difference(terminal_, model_).empty());
        }
        check(terminal_.scrolled_lines() == 0);
    }

    test_support::ScriptedKeys keys_;
    TerminalTraits traits_;
    Renderer renderer_;
    test_support::VirtualTerminal terminal_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte: keys from a terminal (decoded) or from a pipe (as they
    // are), the terminal's size, and whether its erase fills with the
    // background or it is the Linux console.
    constexpr int sizes[4][2] = {{25, 80}, {24, 80}, {30, 100}, {20, 60}};
    const bool from_terminal = (data[0] & 1u) != 0;
    const auto& [rows, columns] = sizes[(data[0] >> 1) & 3u];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string keys = from_terminal ? test_support::decode(bytes, true) : std::string(bytes);

    const TerminalTraits traits = (data[0] & 16u) != 0 ? terminal_traits("linux") : TerminalTraits{(data[0] & 8u) == 0};
    ReplayingConsole console(keys, rows, columns, traits);
    RollEvaluator evaluator;
    try {
        run_program(console, program_actions(console, evaluator));
    } catch (const test_support::KeysRanOut&) {
    }
    return 0;
}
