#pragma once
// The terminal back end: the one place that talks to the operating system.
// It keeps the screen model, shows it on the terminal in one write right
// before it waits for a key, reads and decodes the keys, and turns signals
// into work in the main flow. The terminal itself, and every way of handing
// it back, belongs to its TerminalOwner.

#include <array>
#include <string>

#include "console/vt/key_decoder.hpp"
#include "console/model_console.hpp"
#include "console/vt/renderer.hpp"
#include "console/posix/terminal_owner.hpp"

namespace tarvosian {

class TerminalConsole final : public ScreenModelConsole {
public:
    // Puts a terminal on `input_fd` into raw mode. Input from a file or pipe is
    // taken byte by byte, and output to a file or pipe gets the same bytes a
    // terminal would.
    TerminalConsole(int input_fd, int output_fd);

    // The way out after the closing screen: the last frame, and the terminal
    // handed back as it was found, the cursor shown where the model has it.
    void quit();

private:
    enum class Wait { Input, TimedOut };

    // At the end of redirected input the process ends here, with status 0.
    void fill_key_queue(std::string& keys) override;
    Wait wait_for_input(int timeout_milliseconds);
    void handle_signals();
    void read_terminal_size();
    void present();
    // The frame that brings the terminal up to date, with the cursor for the
    // hand-back prepared to match.
    std::string& next_frame();

    TerminalOwner owner_;
    Renderer renderer_;
    KeyDecoder decoder_;
    std::string frame_;
    std::array<unsigned char, 4096> input_buffer_{};
    int input_fd_;
    int output_fd_;
    bool input_is_terminal_;
};

}  // namespace tarvosian
