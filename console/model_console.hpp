#pragma once
// A console whose output goes into a screen model, with the key queue that
// every kind of console shares. Where the keys come from, and whether and when
// the model is shown, is up to the kind of console.

#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/screen.hpp"

namespace tarvosian {

class ScreenModelConsole : public Console {
public:
    void clear_screen() final { model_.clear_screen(); }
    void set_color(int foreground, int background) final { model_.set_color(foreground, background); }
    void move_cursor(int row, int column) final { model_.move_cursor(row, column); }
    void print_line(std::string_view text) final { model_.print_line(text); }

    // The oldest key not yet read; when none is left, the kind of console
    // waits for more.
    unsigned char read_key() final {
        while (next_key_ == keys_.size()) {
            keys_.clear();
            next_key_ = 0;
            fill_key_queue(keys_);
        }
        return static_cast<unsigned char>(keys_[next_key_++]);
    }

    const ScreenModel& model() const { return model_; }

protected:
    // Appends the keys that come next to the empty `keys`, waiting for input
    // when there is none; appending none is allowed (the caller asks again).
    virtual void fill_key_queue(std::string& keys) = 0;

    ScreenModel model_;

private:
    std::string keys_;  // keys not yet read, from next_key_ on
    std::size_t next_key_ = 0;
};

}  // namespace tarvosian
