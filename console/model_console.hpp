#pragma once
// A console whose output goes into a screen model. Where its keys come from,
// and whether and when the model is shown, is up to the kind of console.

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

    const ScreenModel& model() const { return model_; }

protected:
    ScreenModel model_;
};

}  // namespace tarvosian
