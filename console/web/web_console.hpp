#pragma once
// The browser back end: the one place that talks to the page. It keeps the
// screen model and, right before it waits for a key, hands the renderer's
// bytes to the page's terminal (xterm.js). While the program waits, the
// browser has its event loop back (the program is unwound by Asyncify) until
// the page passes on the next key event. After every frame but the first it
// hands the page's announcer what a screen reader should say.

#include <string>

#include "console/model_console.hpp"
#include "console/vt/key_decoder.hpp"
#include "console/vt/renderer.hpp"

namespace tarvosian {

class WebConsole final : public ScreenModelConsole {
public:
    WebConsole();
    ~WebConsole() override;
    WebConsole(const WebConsole&) = delete;
    WebConsole& operator=(const WebConsole&) = delete;

    // The way out after the closing screen: the last frame, with the cursor
    // shown where the model has it; then the page is told that the program
    // has ended. The page keeps the screen.
    void finish();

private:
    // Each key event of the page is decoded whole.
    void fill_key_queue(std::string& keys) override;
    void present();
    // The cursor shown where the last frame left it, and the page told the
    // program has ended.
    void hand_back();
    // Before an illegal call stops the program: the colours reset and the
    // cursor shown where the last frame had the model's, where the message
    // follows.
    static void hand_back_for_illegal_call();

    Renderer renderer_;
    KeyDecoder decoder_;
    std::string frame_;
    std::string key_event_;
    // The model's cursor as the last frame showed it.
    int shown_cursor_row_ = 1;
    int shown_cursor_column_ = 1;
    bool finished_ = false;
    // The first frame is not announced: the page announces itself.
    bool first_frame_shown_ = false;
};

}  // namespace tarvosian
