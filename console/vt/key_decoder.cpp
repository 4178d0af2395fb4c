#include "console/vt/key_decoder.hpp"

#include <algorithm>

namespace tarvosian {

namespace {

constexpr unsigned char Escape = 0x1B;
constexpr unsigned char Delete = 0x7F;
constexpr char NoCharacter = 0;  // the code of a key that produces no character

constexpr bool is_final(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
constexpr bool is_parameter(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
constexpr bool is_intermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
constexpr bool is_letter_or_digit(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// Ctrl is bit 2 of an xterm modifier parameter, which counts from 1.
constexpr bool has_ctrl(int modifier) { return modifier >= 2 && ((modifier - 1) & 4) != 0; }

// The numbers of "ESC [ n ~" that are keys: 1..6 Home, Insert, Delete, End,
// Page Up, Page Down (7 and 8 rxvt's Home and End); 11..15 F1..F5 (rxvt and
// old xterm); 17..21 F6..F10; 23..26 F11..F14; 28 and 29 F15 and F16 (Help
// and Do); 31..34 F17..F20. The gaps were never given to keys. The Linux
// console sends its Shift+F1..F8 as F11..F20 (23..34).
constexpr bool is_tilde_key(int number) {
    return (number >= 1 && number <= 8) || (number >= 11 && number <= 15) || (number >= 17 && number <= 21) ||
           (number >= 23 && number <= 26) || number == 28 || number == 29 || (number >= 31 && number <= 34);
}

enum class Introducer : std::uint8_t { Csi, Ss3 };

// Whether a sequence with this introducer and final byte, its first number
// and its modifier parameter, is a key that gives the code 0; every other
// sequence gives nothing.
constexpr bool is_key(Introducer introducer, unsigned char final_byte, int number, int modifier) {
    const bool csi = introducer == Introducer::Csi;
    switch (final_byte) {
        case 'A':
        case 'B':  // Up, Down; with Ctrl a rarer combination that gives nothing
            return !has_ctrl(modifier);
        case 'C':
        case 'D':
        case 'H':
        case 'F':  // Right, Left, Home, End
        case 'P':
        case 'Q':
        case 'R':
        case 'S':  // F1..F4 (with modifiers after CSI); after CSI, P is the Linux console's Pause
            return true;
        case 'Z': return csi;  // Shift+Tab
        case 'c':
        case 'd': return !csi;  // rxvt's Ctrl+Right and Ctrl+Left
        case '~':
        case '^':
        case '@':  // rxvt marks Ctrl with '^', Ctrl+Shift with '@'
            return csi && is_tilde_key(number);
        default:
            // Focus reports, the keypad's centre key, rxvt's Ctrl+Up and
            // Ctrl+Down (ESC O a, b), the application keypad, unknown keys.
            return false;
    }
}

}  // namespace

void KeyDecoder::feed(unsigned char byte, std::string& keys) {
    switch (state_) {
        case State::Ground: ground(byte, keys); break;
        case State::Escape: escape(byte, keys); break;
        case State::EscapeAlone: escape_alone(byte, keys); break;
        case State::Csi: csi(byte, keys); break;
        case State::CsiBracket: csi_bracket(byte, keys); break;
        case State::Ss3: ss3(byte, keys); break;
        case State::Utf8: utf8(byte, keys); break;
    }
    // Every Escape starts a wait of its own; each byte of a sequence extends it.
    if (byte == Escape) escape_at_ = now_;
    last_byte_at_ = now_;
}

void KeyDecoder::advance_to(Clock::time_point now, std::string& keys) {
    now_ = now;
    if (state_ == State::Escape && now - escape_at_ >= EscapeBurst) state_ = State::EscapeAlone;
    if (pending() && now - last_byte_at_ >= EscapeWait) wait_ran_out(keys);
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::deadline() const {
    if (!pending()) return std::nullopt;
    return last_byte_at_ + EscapeWait;
}

void KeyDecoder::wait_ran_out(std::string& keys) {
    if (state_ == State::Escape || state_ == State::EscapeAlone) keys += static_cast<char>(Escape);
    state_ = State::Ground;
}

void KeyDecoder::ground(unsigned char byte, std::string& keys) {
    if (byte == Escape) {
        state_ = State::Escape;
    } else if (byte == Delete) {
        keys += '\b';  // terminals send DEL for Backspace
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        start_utf8(byte, false);
    } else {
        keys += static_cast<char>(byte);  // ASCII, and stray bytes of broken UTF-8 as themselves
    }
}

void KeyDecoder::escape(unsigned char byte, std::string& keys) {
    parameters_[0] = parameters_[1] = 0;
    parameter_count_ = 0;
    private_marker_ = intermediate_ = false;
    state_ = State::Ground;
    if (byte == '[') {
        state_ = State::Csi;
    } else if (byte == 'O') {
        state_ = State::Ss3;
    } else if (byte == Escape) {
        keys += static_cast<char>(Escape);  // Escape pressed twice
        state_ = State::Escape;
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        start_utf8(byte, true);  // Alt with a non-ASCII letter
    } else if (is_letter_or_digit(byte) || byte >= 0x80) {
        keys += NoCharacter;  // Alt with a letter or digit
    }
    // Alt with punctuation, the blank, Enter, Backspace or a control key: nothing.
}

void KeyDecoder::escape_alone(unsigned char byte, std::string& keys) {
    if (byte == '[' || byte == 'O') {
        escape(byte, keys);  // a slow link split the sequence after its Escape
        return;
    }
    // The Escape key, then the next key typed: Escape again starts a new wait.
    keys += static_cast<char>(Escape);
    state_ = State::Ground;
    ground(byte, keys);
}

void KeyDecoder::csi(unsigned char byte, std::string& keys) {
    if (is_parameter(byte)) {
        if (byte >= '0' && byte <= '9') {
            if (parameter_count_ < 2) {
                parameters_[parameter_count_] = std::min(parameters_[parameter_count_] * 10 + (byte - '0'), 9999);
            }
        } else if (byte == ';' || byte == ':') {
            ++parameter_count_;
        } else {
            private_marker_ = true;  // '<', '=', '>', '?': reports, not keys
        }
    } else if (is_intermediate(byte)) {
        intermediate_ = true;
    } else if (byte == '[' && parameter_count_ == 0 && parameters_[0] == 0 && !private_marker_ && !intermediate_) {
        state_ = State::CsiBracket;
    } else if (is_final(byte)) {
        state_ = State::Ground;
        csi_final(byte, keys);
    } else {
        // A control or non-ASCII byte cannot be part of the sequence: the
        // sequence is dropped and the byte taken afresh.
        state_ = State::Ground;
        ground(byte, keys);
    }
}

// The Linux console's F1..F5: ESC [ [ A .. ESC [ [ E.
void KeyDecoder::csi_bracket(unsigned char byte, std::string& keys) {
    state_ = State::Ground;
    if (is_final(byte)) {
        keys += NoCharacter;
    } else {
        ground(byte, keys);
    }
}

void KeyDecoder::csi_final(unsigned char final_byte, std::string& keys) {
    if (private_marker_ || intermediate_) return;
    const int modifier = parameter_count_ >= 1 ? parameters_[1] : 0;
    if (is_key(Introducer::Csi, final_byte, parameters_[0], modifier)) keys += NoCharacter;
}

void KeyDecoder::ss3(unsigned char byte, std::string& keys) {
    if (byte >= '0' && byte <= '9') {
        parameters_[0] = std::min(parameters_[0] * 10 + (byte - '0'), 9999);
        return;
    }
    if (byte == ';') return;
    state_ = State::Ground;
    if (!is_final(byte)) {
        ground(byte, keys);
        return;
    }
    // The number of "ESC O 5 A" is the modifier.
    if (is_key(Introducer::Ss3, byte, 0, parameters_[0])) keys += NoCharacter;
}

void KeyDecoder::start_utf8(unsigned char lead, bool with_alt) {
    state_ = State::Utf8;
    alt_ = with_alt;
    if (lead <= 0xDF) {
        code_point_ = lead & 0x1Fu;
        continuation_due_ = 1;
    } else if (lead <= 0xEF) {
        code_point_ = lead & 0x0Fu;
        continuation_due_ = 2;
    } else {
        code_point_ = lead & 0x07u;
        continuation_due_ = 3;
    }
}

void KeyDecoder::utf8(unsigned char byte, std::string& keys) {
    if (byte < 0x80 || byte > 0xBF) {  // the character broke off: drop it
        state_ = State::Ground;
        ground(byte, keys);
        return;
    }
    code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
    if (--continuation_due_ > 0) return;
    state_ = State::Ground;
    if (alt_) {
        keys += NoCharacter;
    } else {
        // Latin-1 characters keep their code; every other one (and an overlong
        // form of ASCII) gives 255, so no multi-byte character is ever an ASCII key.
        const bool latin1 = code_point_ >= 0x80 && code_point_ <= 0xFF;
        keys += static_cast<char>(latin1 ? code_point_ : 0xFFu);
    }
}

}  // namespace tarvosian
