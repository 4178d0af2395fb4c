#include "console/web/web_console.hpp"

#include <emscripten.h>

#include <string>
#include <vector>

#include "console/vt/cursor_bytes.hpp"
#include "console/web/key_event.hpp"

namespace tarvosian {

namespace {

// The page's side (web/page.js) is reached through the Module object.

EM_JS(void, page_show, (const char* bytes, int length), { Module["showBytes"](HEAPU8.slice(bytes, bytes + length)); });

// Gives the browser its event loop back until the page has a key event;
// returns the event's length in bytes.
EM_ASYNC_JS(int, page_wait_for_key_event, (), { return await Module["nextKeyEvent"](); });

// Copies the key event that page_wait_for_key_event announced to `into`.
EM_JS(void, page_take_key_event, (char* into), { HEAPU8.set(Module["takeKeyEvent"](), into); });

EM_JS(void, page_program_ended, (), { Module["programEnded"](); });

// One text for the page's announcer, the region a screen reader listens to.
EM_JS(void, page_announce, (const char* text, int length),
      { Module["announce"](new TextDecoder().decode(HEAPU8.subarray(text, text + length))); });

// What a reader hears after a frame: its lines in reading order, one text.
// Nothing at all for a frame that says nothing.
void announce(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    page_announce(text.data(), static_cast<int>(text.size()));
}

WebConsole* active_console = nullptr;

}  // namespace

WebConsole::WebConsole() {
    active_console = this;
    set_illegal_call_cleanup(&WebConsole::hand_back_for_illegal_call);
}

WebConsole::~WebConsole() {
    set_illegal_call_cleanup(nullptr);
    active_console = nullptr;
}

void WebConsole::fill_key_queue(std::string& keys) {
    present();
    const int length = page_wait_for_key_event();
    key_event_.resize(static_cast<std::size_t>(length));
    page_take_key_event(key_event_.data());
    decode_key_event(decoder_, key_event_, keys);
}

void WebConsole::present() {
    frame_.clear();
    renderer_.render(model_, frame_);
    shown_cursor_row_ = model_.cursor_row();
    shown_cursor_column_ = model_.cursor_column();
    if (!frame_.empty()) page_show(frame_.data(), static_cast<int>(frame_.size()));
    // The page's own load announcement stands for the first frame: a
    // reader hears the title and how to roll, not the whole menu.
    if (first_frame_shown_) announce(renderer_.spoken_lines());
    first_frame_shown_ = true;
}

void WebConsole::finish() {
    if (finished_) return;
    present();
    hand_back();
}

void WebConsole::hand_back() {
    finished_ = true;
    char bytes[HandOverBytesSize];
    const std::string_view hand_over = hand_over_bytes(shown_cursor_row_, shown_cursor_column_, bytes);
    page_show(hand_over.data(), static_cast<int>(hand_over.size()));
    page_program_ended();
}

void WebConsole::hand_back_for_illegal_call() {
    WebConsole* const console = active_console;
    if (console != nullptr && !console->finished_) console->hand_back();
}

}  // namespace tarvosian
