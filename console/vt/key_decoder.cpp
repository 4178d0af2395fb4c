#include "console/vt/key_decoder.hpp"

#include <algorithm>
#include <cstddef>

namespace tarvosian {

namespace {

constexpr unsigned char Escape = 0x1B;
constexpr unsigned char Delete = 0x7F;
constexpr char32_t ReplacementCharacter = 0xFFFD;

constexpr bool is_final(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
constexpr bool is_parameter(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
constexpr bool is_intermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
constexpr bool is_utf8_lead(unsigned char byte) { return byte >= 0xC2 && byte <= 0xF4; }

// The key of a byte that stands for itself: terminals send DEL for
// Backspace, and every other byte is its character (ASCII, and the stray
// bytes of broken UTF-8 as themselves).
constexpr KeyEvent byte_key(unsigned char byte, Modifiers modifiers) {
    if (byte == Delete) return {Key::Backspace, 0, modifiers};
    return {Key::Character, byte, modifiers};
}

// An xterm modifier parameter counts from 1; the rest holds Shift in bit 0,
// Alt in bit 1 and Ctrl in bit 2.
constexpr Modifiers modifiers_of(int parameter) {
    if (parameter < 2) return {};
    const int bits = parameter - 1;
    return {.shift = (bits & 1) != 0, .alt = (bits & 2) != 0, .ctrl = (bits & 4) != 0};
}

// The keys of "ESC [ n ~": 1..6 Home, Insert, Delete, End, Page Up, Page
// Down (7 and 8 rxvt's Home and End); 11..15 F1..F5 (rxvt and old xterm);
// 17..21 F6..F10; 23..26 F11..F14; 28 and 29 F15 and F16 (Help and Do);
// 31..34 F17..F20. The gaps were never given to keys. The Linux console
// sends its Shift+F1..F8 as F11..F20 (23..34).
constexpr std::optional<Key> tilde_key(int number) {
    constexpr Key editing_keys[] = {Key::Home,   Key::Insert,   Key::Delete, Key::End,
                                    Key::PageUp, Key::PageDown, Key::Home,   Key::End};
    if (number >= 1 && number <= 8) return editing_keys[number - 1];
    if ((number >= 11 && number <= 15) || (number >= 17 && number <= 21) || (number >= 23 && number <= 26) ||
        number == 28 || number == 29 || (number >= 31 && number <= 34)) {
        return Key::Function;
    }
    return std::nullopt;
}

enum class Introducer : std::uint8_t { Csi, Ss3 };

// The key of a sequence with this introducer and final byte, its first
// number and its modifier parameter; none for every other sequence.
constexpr std::optional<KeyEvent> sequence_key(Introducer introducer, unsigned char final_byte, int number,
                                               int modifier) {
    const bool csi = introducer == Introducer::Csi;
    Modifiers with = modifiers_of(modifier);
    const auto key = [&with](Key k) { return std::optional<KeyEvent>(KeyEvent{k, 0, with}); };
    switch (final_byte) {
        case 'A': return key(Key::Up);
        case 'B': return key(Key::Down);
        case 'C': return key(Key::Right);
        case 'D': return key(Key::Left);
        case 'H': return key(Key::Home);
        case 'F': return key(Key::End);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':  // F1..F4 (with modifiers after CSI); after CSI, P is the Linux console's Pause
            return key(Key::Function);
        default: break;
    }
    if (csi) {
        switch (final_byte) {
            case 'Z': with.shift = true; return key(Key::Tab);
            case '~': break;
            case '^': with.ctrl = true; break;  // rxvt marks Ctrl with '^', Ctrl+Shift with '@'
            case '@': with.ctrl = with.shift = true; break;
            default: return std::nullopt;  // focus reports, the keypad's centre key, unknown keys
        }
        if (const std::optional<Key> k = tilde_key(number)) return key(*k);
        return std::nullopt;
    }
    // rxvt's Ctrl with the cursor keys; the application keypad gives nothing.
    with.ctrl = true;
    switch (final_byte) {
        case 'a': return key(Key::Up);
        case 'b': return key(Key::Down);
        case 'c': return key(Key::Right);
        case 'd': return key(Key::Left);
        default: return std::nullopt;
    }
}

}  // namespace

void KeyDecoder::emit(const KeyEvent& event, std::string& keys) {
    if (const std::optional<unsigned char> code = key_code(event)) keys += static_cast<char>(*code);
}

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
    if (state_ == State::Escape || state_ == State::EscapeAlone) emit({Key::Escape}, keys);
    state_ = State::Ground;
}

void KeyDecoder::ground(unsigned char byte, std::string& keys) {
    if (byte == Escape) {
        state_ = State::Escape;
    } else if (is_utf8_lead(byte)) {
        start_utf8(byte, false);
    } else {
        emit(byte_key(byte, {}), keys);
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
        emit({Key::Escape}, keys);  // Escape pressed twice
        state_ = State::Escape;
    } else if (is_utf8_lead(byte)) {
        start_utf8(byte, true);  // Alt with a character beyond ASCII
    } else {
        emit(byte_key(byte, {.alt = true}), keys);  // Alt with a key: Escape, then the key's byte
    }
}

void KeyDecoder::escape_alone(unsigned char byte, std::string& keys) {
    if (byte == '[' || byte == 'O') {
        escape(byte, keys);  // a slow link split the sequence after its Escape
        return;
    }
    // The Escape key, then the next key typed: Escape again starts a new wait.
    emit({Key::Escape}, keys);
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
        emit({Key::Function}, keys);
    } else {
        ground(byte, keys);
    }
}

void KeyDecoder::csi_final(unsigned char final_byte, std::string& keys) {
    if (private_marker_ || intermediate_) return;
    const int modifier = parameter_count_ >= 1 ? parameters_[1] : 0;
    // A cursor report below the first row: no key has that shape.
    if (final_byte == 'R' && parameter_count_ == 1 && parameters_[0] >= 2) {
        constexpr std::size_t ReportsKept = 16;
        if (reports_.size() == ReportsKept) reports_.erase(reports_.begin());
        reports_.push_back({parameters_[0], std::max(modifier, 1)});
        return;
    }
    if (const std::optional<KeyEvent> key = sequence_key(Introducer::Csi, final_byte, parameters_[0], modifier)) {
        emit(*key, keys);
    }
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
    if (const std::optional<KeyEvent> key = sequence_key(Introducer::Ss3, byte, 0, parameters_[0])) emit(*key, keys);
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
    // An overlong form of ASCII is no ASCII character: no multi-byte
    // character is ever an ASCII key.
    const char32_t character = code_point_ >= 0x80 ? code_point_ : ReplacementCharacter;
    emit({Key::Character, character, {.alt = alt_}}, keys);
}

}  // namespace tarvosian
