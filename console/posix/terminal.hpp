#pragma once
// The terminal back end: the one place that talks to the operating system.
// It keeps the screen model, shows it on the terminal in one write right
// before it waits for a key, reads and decodes the keys, and turns signals
// into work in the main flow. The terminal itself, and every way of handing
// it back, belongs to its TerminalOwner.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "console/model_console.hpp"
#include "console/posix/terminal_owner.hpp"
#include "console/vt/key_decoder.hpp"
#include "console/vt/renderer.hpp"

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
    using Clock = TerminalOwner::Clock;

    // At the end of redirected input the process ends here, with status 0.
    void fill_key_queue(std::string& keys) override;
    // Reads the input there is, as keys appended to `keys`; an end or a
    // failure is noted for end_input.
    void read_input(std::string& keys);
    // While a frame waits for room: false once no more is to be read.
    bool read_while_writing();
    [[noreturn]] void end_input();
    void handle_requests();
    void read_terminal_size();
    void read_line_speed();
    // Until when the frames already written still fill the line; none once
    // they are through, as far as the system or the line's speed tells.
    std::optional<Clock::time_point> output_busy_until(Clock::time_point now) const;
    // Until when a frame waits for the answers to the questions asked after
    // earlier ones; none while little enough is unanswered.
    std::optional<Clock::time_point> round_trip_busy_until(Clock::time_point now);
    // Appends the question to `frame` where one is asked; returns the answer
    // it expects.
    std::optional<CursorReport> ask_after(std::string& frame) const;
    void note_sent(std::size_t bytes, std::optional<CursorReport> question);
    // Takes the answers the decoder found out of the questions awaited.
    void take_answers();
    void present();
    // The frame that brings the terminal up to date with the model.
    std::string& render_frame();
    // Tells the owner where the cursor is shown when the terminal is handed
    // back: where the model has it, on the part of the screen that shows.
    void leave_cursor_where_the_model_has_it();

    TerminalOwner owner_;
    Renderer renderer_;
    KeyDecoder decoder_;
    std::string frame_;
    std::array<unsigned char, 4096> input_buffer_{};
    // Keys read while a frame waited for room, and how the input ended (Bytes: not yet).
    std::string keys_ahead_;
    TerminalOwner::Read input_end_{TerminalOwner::Read::Kind::Bytes};
    // Input read since the last frame.
    std::size_t input_since_frame_ = 0;
    int output_fd_;
    bool input_is_terminal_;
    bool output_is_terminal_;
    // The output line's speed, 0 when unknown; on a line that says it is slow,
    // when the frames written so far will have gone over it.
    std::int64_t line_bytes_per_second_ = 0;
    bool line_is_slow_ = false;
    Clock::time_point line_free_at_{};
    // The round trip: after a frame the program asks the terminal where the
    // cursor is (ESC [ 6 n), and the terminal answers once it has taken in
    // everything before the question. Asked only where the keys come from
    // the terminal the output goes to; waited on only once one has answered,
    // so that one that never answers costs nothing.
    struct Question {
        CursorReport answer;  // the position expected
        std::size_t bytes;    // the output up to the question since the one before
        Clock::time_point asked;
    };
    bool asks_ = false;
    bool answered_ = false;
    std::deque<Question> questions_;
    std::size_t unasked_bytes_ = 0;
};

}  // namespace tarvosian
