#pragma once
// Turns the bytes a terminal sends into keys. Keys that produce no character
// arrive as escape sequences; each whole sequence gives the code 0 or nothing,
// and none of its bytes ever acts as a key of its own.

#include <cstdint>
#include <string>

namespace tarvosian {

// How long a lone Escape waits for the rest of a sequence before it counts as
// the Escape key (27): long enough for a sequence split across reads, short
// enough to go unnoticed, as vim's default.
inline constexpr int EscapeWaitMilliseconds = 100;

// A terminal sends Alt+key as Escape and the key in one write, and a person's
// Escape and next key come tens of milliseconds apart. A byte that follows an
// Escape within this window still belongs to the same burst: on a slow serial
// line (2400 baud and up, under 5 ms a byte) the two bytes of an Alt+key may
// come in separate reads.
inline constexpr int EscapeBurstMilliseconds = 5;

class KeyDecoder {
public:
    // Feeds one byte; appends the keys it completes to `keys`.
    void feed(unsigned char byte, std::string& keys);
    // Nothing came within the burst window after the last read: an Escape
    // that ended it was typed alone. It gives 27 when the next byte comes,
    // unless that byte is '[' or 'O' and so continues a sequence.
    void burst_ended();
    // The Escape wait ran out: a lone Escape becomes 27, an unfinished sequence
    // is dropped.
    void timeout(std::string& keys);
    // True while the bytes so far may be the start of a longer sequence.
    bool pending() const { return state_ != State::Ground; }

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

    State state_ = State::Ground;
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
};

}  // namespace tarvosian
