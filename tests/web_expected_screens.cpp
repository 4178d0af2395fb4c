// The screens of the program's own model for a run of key events as a
// browser's terminal hands them over, for the browser tests to compare with
// what xterm.js shows, cell by cell. The whole program runs in-process, with
// its real painters, dice and key decoding.
//
// Input: one key event a line, its bytes in hex. Output, as JSON: the screen
// at each wait for a key (the first before any key event, then one after each
// event), each cell as [character code, foreground, background], with the
// cursor. Once "/" has ended the program, its last screen stands for every
// later event, marked as ended.

#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "console/model_console.hpp"
#include "console/web/key_event.hpp"
#include "driver/program.hpp"

namespace {

using namespace tarvosian;

struct KeyEventsRanOut {};

class KeyEventConsole final : public ScreenModelConsole {
public:
    explicit KeyEventConsole(std::vector<std::string> events) : events_(std::move(events)) {}
    std::vector<ScreenModel> screens_at_waits;

private:
    void fill_key_queue(std::string& keys) override {
        screens_at_waits.push_back(model_);
        if (next_ == events_.size()) throw KeyEventsRanOut{};
        decode_key_event(decoder_, events_[next_++], keys);
    }

    std::vector<std::string> events_;
    std::size_t next_ = 0;
    KeyDecoder decoder_;
};

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

void print_screen(const ScreenModel& screen, bool ended) {
    std::printf("{\"ended\":%s,\"cursor\":[%d,%d],\"cells\":[", ended ? "true" : "false", screen.cursor_row(),
                screen.cursor_column());
    for (std::size_t i = 0; i < screen.cells().size(); ++i) {
        const Cell& cell = screen.cells()[i];
        std::printf("%s[%d,%d,%d]", i == 0 ? "" : ",", static_cast<unsigned char>(cell.character), cell.foreground,
                    cell.background);
    }
    std::printf("]}");
}

}  // namespace

int main() {
    std::vector<std::string> events;
    for (std::string line; std::getline(std::cin, line);) events.push_back(from_hex(line));
    const std::size_t event_count = events.size();

    KeyEventConsole console(std::move(events));
    RollEvaluator evaluator;
    bool ended = false;
    try {
        run_program(console, program_actions(console, evaluator));
        ended = true;
    } catch (const KeyEventsRanOut&) {
    }
    std::vector<ScreenModel>& screens = console.screens_at_waits;
    const std::size_t waits = screens.size();
    while (screens.size() < event_count + 1) screens.push_back(console.model());

    std::printf("[");
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (i > 0) std::printf(",\n");
        print_screen(screens[i], ended && i >= waits);
    }
    std::printf("]\n");
    return 0;
}
