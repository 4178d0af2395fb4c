#pragma once
// Consoles for tests, with keys from a script: one writes down every call,
// so that call sequences can be compared as text; one paints into a screen
// model.

#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "console/model_console.hpp"
#include "console/screen.hpp"
#include "tests/support/keys.hpp"

namespace tarvosian::test_support {

class RecordingConsole final : public Console {
public:
    explicit RecordingConsole(std::string keys = {}) : keys_(std::move(keys)) {}

    void clear_screen() override { calls.push_back("clear"); }
    void set_color(int foreground, int background) override {
        calls.push_back("color " + std::to_string(foreground) + " " + std::to_string(background));
    }
    void move_cursor(int row, int column) override {
        calls.push_back("move " + std::to_string(row) + " " + std::to_string(column));
    }
    void print_line(std::string_view text) override { calls.push_back("print " + std::string(text)); }
    unsigned char read_key() override {
        calls.push_back("read");
        return keys_.next();
    }

    std::vector<std::string> calls;

private:
    ScriptedKeys keys_;
};

class ModelConsole final : public ScreenModelConsole {
public:
    explicit ModelConsole(std::string keys = {}) : keys_(std::move(keys)) {}

private:
    void fill_key_queue(std::string& keys) override { keys.push_back(static_cast<char>(keys_.next())); }

    ScriptedKeys keys_;
};

// The 80 characters of a row of the model.
inline std::string row_text(const ScreenModel& model, int row) {
    std::string text;
    for (int column = 1; column <= ScreenColumns; ++column) text += model.cell(row, column).character;
    return text;
}

}  // namespace tarvosian::test_support
