#pragma once
// The terminal back end: the one place that talks to the operating system.
// It keeps the screen model, shows it on the terminal in one write right
// before it waits for a key, reads and decodes the keys, and turns signals
// into work in the main flow: handlers only write to a self-pipe.

#include <array>
#include <string>
#include <termios.h>

#include "console/console.hpp"
#include "console/key_decoder.hpp"
#include "console/renderer.hpp"
#include "console/screen.hpp"

namespace tarvosian {

class TerminalConsole final : public Console {
public:
    // Puts a terminal on `input_fd` into raw mode. Input from a file or pipe is
    // taken byte by byte, and output to a file or pipe gets the same bytes a
    // terminal would.
    TerminalConsole(int input_fd, int output_fd);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    void clear_screen() override { screen_.clear_screen(); }
    void set_color(int foreground, int background) override { screen_.set_color(foreground, background); }
    void move_cursor(int row, int column) override { screen_.move_cursor(row, column); }
    void print_line(std::string_view text) override { screen_.print_line(text); }
    // At the end of redirected input the process ends here, with status 0.
    unsigned char read_key() override;

    // Shows the last frame and hands the terminal back as it was found, the
    // cursor shown where the model's cursor stands.
    void finish();

private:
    enum class Wait { Input, TimedOut };

    void fill_key_queue();
    Wait wait_for_input(int timeout_milliseconds);
    void handle_signals();
    void suspend();
    void resume();
    enum class Output { Takes, TakesNothing };  // TakesNothing: stuck or gone
    // Hands the terminal back (its modes, and the restore sequence when the
    // output takes it), then ends by the same signal.
    [[noreturn]] void end_by_signal(int signal_number, Output output);
    void read_terminal_size();
    void enter_raw_mode();
    void present();
    void write_all(std::string_view bytes);
    void write_quietly(std::string_view bytes) const;
    // Hands the terminal back without a last frame: the restore sequence
    // when the output takes it, then the modes as found.
    void let_go(Output output);
    void restore_terminal_modes();
    [[noreturn]] void end_of_input();
    [[noreturn]] void output_lost();
    static void restore_after_illegal_call();

    ScreenModel screen_;
    Renderer renderer_;
    KeyDecoder decoder_;
    std::string keys_;  // decoded keys not yet read
    std::size_t next_key_ = 0;
    std::string frame_;
    std::array<unsigned char, 4096> input_buffer_{};
    int input_fd_;
    int output_fd_;
    bool input_is_terminal_;
    bool modes_known_ = false;  // the terminal's own modes, to go back to
    bool raw_mode_ = false;
    bool finished_ = false;
    termios original_modes_{};
};

}  // namespace tarvosian
