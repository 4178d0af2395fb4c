#pragma once
// A console for tests: it gives keys from a script and writes down every call,
// so that call sequences can be compared as text.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"

namespace tarvosian::test_support {

struct KeysRanOut {};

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
        if (next_ == keys_.size()) throw KeysRanOut{};
        return static_cast<unsigned char>(keys_[next_++]);
    }

    std::vector<std::string> calls;

private:
    std::string keys_;
    std::size_t next_ = 0;
};

}  // namespace tarvosian::test_support

#include "console/screen.hpp"

namespace tarvosian::test_support {

// The screen model behind the Console operations, for painting into, with
// keys from a script.
class ModelConsole final : public Console {
public:
    explicit ModelConsole(std::string keys = {}) : keys_(std::move(keys)) {}
    void clear_screen() override { model.clear_screen(); }
    void set_color(int foreground, int background) override { model.set_color(foreground, background); }
    void move_cursor(int row, int column) override { model.move_cursor(row, column); }
    void print_line(std::string_view text) override { model.print_line(text); }
    unsigned char read_key() override {
        if (next_ == keys_.size()) throw KeysRanOut{};
        return static_cast<unsigned char>(keys_[next_++]);
    }

    std::string row_text(int row) const {
        std::string text;
        for (int column = 1; column <= ScreenColumns; ++column) text += model.cell(row, column).character;
        return text;
    }

    ScreenModel model;

private:
    std::string keys_;
    std::size_t next_ = 0;
};

}  // namespace tarvosian::test_support
