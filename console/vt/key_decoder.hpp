#pragma once
// Turns the bytes a terminal sends into keys. Keys that produce no character
// arrive as escape sequences; each whole sequence is one key event, which
// gives the code 0 or nothing, and none of its bytes ever acts as a key of
// its own.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/key_event.hpp"

namespace tarvosian {

// How long a lone Escape, or a sequence begun, waits for its next byte before
// it counts as the Escape key (27) or is dropped: long enough for a sequence
// split across reads, short enough to go unnoticed, as vim's default.
inline constexpr std::chrono::milliseconds EscapeWait{100};

// A terminal sends Alt+key as Escape and the key in one write, and a person's
// Escape and next key come tens of milliseconds apart. A byte that comes
// within this window after an Escape still belongs to the same burst: on a
// slow serial line (2400 baud and up, under 5 ms a byte) the two bytes of an
// Alt+key may come in separate reads.
inline constexpr std::chrono::milliseconds EscapeBurst{5};

// The terminal's answer to "where is the cursor" (ESC [ row ; column R).
// It is no key: the decoder keeps it apart from the keys. Shift+F3 and F3
// with other modifiers have the same shape with row 1 (ESC [ 1 ; 2 R), so a
// report of row 1 stays a key, and the question is asked with the cursor
// below the first row.
struct CursorReport {
    int row = 0;
    int column = 0;
    friend constexpr bool operator==(const CursorReport&, const CursorReport&) = default;
};

// The decoder keeps its own time, on a monotonic clock: the terminal tells it
// when bytes came and asks it until when to wait for more, and nothing else
// (a signal, a repaint) moves its deadlines.
class KeyDecoder {
public:
    using Clock = std::chrono::steady_clock;

    // The time is now `now`: the bytes fed after this came then. Whatever ran
    // out by then ends first: an Escape with nothing after it within the burst
    // window was typed alone (it gives 27 when the next byte comes, unless that
    // byte is '[' or 'O' and so continues a sequence), and once the whole wait
    // has passed a lone Escape becomes 27 and an unfinished sequence is dropped.
    void advance_to(Clock::time_point now, std::string& keys);
    // Feeds one byte; appends the keys it completes to `keys`.
    void feed(unsigned char byte, std::string& keys);
    // Until when to wait for more bytes before advancing to that time; none
    // while nothing is pending, when only the next byte matters.
    std::optional<Clock::time_point> deadline() const;
    // True while the bytes so far may be the start of a longer sequence.
    bool pending() const { return state_ != State::Ground; }
    // Nothing more is to come of what was sent so far (a browser's key event
    // arrives whole): the wait runs out at once.
    void input_complete(std::string& keys) { wait_ran_out(keys); }
    // The cursor reports decoded so far, oldest first; whoever asked takes
    // them out. Only the newest few are kept for one who never does.
    std::vector<CursorReport>& cursor_reports() { return reports_; }

private:
    enum class State : std::uint8_t { Ground, Escape, EscapeAlone, Csi, CsiBracket, Ss3, Utf8 };

    void ground(unsigned char byte, std::string& keys);
    void escape(unsigned char byte, std::string& keys);
    void escape_alone(unsigned char byte, std::string& keys);
    void csi(unsigned char byte, std::string& keys);
    void csi_bracket(unsigned char byte, std::string& keys);
    void ss3(unsigned char byte, std::string& keys);
    void utf8(unsigned char byte, std::string& keys);
    void csi_final(unsigned char final_byte, std::string& keys);
    void start_utf8(unsigned char lead, bool with_alt);
    void wait_ran_out(std::string& keys);
    static void emit(const KeyEvent& event, std::string& keys);

    State state_ = State::Ground;
    // The time of the bytes being fed, of the last Escape, and of the last byte.
    Clock::time_point now_;
    Clock::time_point escape_at_;
    Clock::time_point last_byte_at_;
    // Numeric parameters of a CSI or SS3 sequence: the first two are enough to
    // tell a key and its modifiers.
    int parameters_[2] = {0, 0};
    int parameter_count_ = 0;
    bool private_marker_ = false;
    bool intermediate_ = false;
    // A UTF-8 character: its code point so far and the continuation bytes due.
    std::uint32_t code_point_ = 0;
    int continuation_due_ = 0;
    bool alt_ = false;
    std::vector<CursorReport> reports_;
};

}  // namespace tarvosian
