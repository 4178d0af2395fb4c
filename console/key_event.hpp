#pragma once
// One keystroke as a back end decodes it (a terminal's bytes, a Windows key
// record), and the one rule of what it gives the program: a key that produces
// a character gives that character's code, a key that produces none gives 0
// once or nothing.

#include <cstdint>
#include <optional>

namespace tarvosian {

enum class Key : std::uint8_t {
    Character,  // a key that produced `character`: letters, digits, punctuation, the control characters
    Enter,
    Tab,
    Backspace,
    Escape,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    Function,  // F1 to F24, and the rarer keys beside them: Help, Do, Pause
    Break,     // Ctrl+Break
};

struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
    friend constexpr bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyEvent {
    Key key = Key::Character;
    char32_t character = 0;  // for Key::Character: the code point, Ctrl already in it (Ctrl+A is 1)
    Modifiers modifiers{};
    friend constexpr bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The code the program reads for `event`, or none: the program goes on waiting.
constexpr std::optional<unsigned char> key_code(const KeyEvent& event) {
    constexpr unsigned char NoCharacter = 0;  // the code of a key that produces no character
    const Modifiers& with = event.modifiers;
    const auto unless_alt = [&with](unsigned char code) -> std::optional<unsigned char> {
        if (with.alt) return std::nullopt;
        return code;
    };
    switch (event.key) {
        case Key::Character: {
            const char32_t c = event.character;
            if (with.alt) {
                // Alt with a letter or digit gives 0 (any character beyond
                // ASCII counts as a letter); with punctuation, the blank or a
                // control character, nothing.
                const bool letter_or_digit =
                    (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
                if (letter_or_digit) return NoCharacter;
                return std::nullopt;
            }
            // ASCII and Latin-1 keep their code, every other character gives 255.
            return static_cast<unsigned char>(c <= 0xFF ? c : 0xFF);
        }
        // Alt with these is a rarer combination: Alt+Enter, Alt+Backspace.
        case Key::Tab:
            if (with.shift) return NoCharacter;  // Shift+Tab
            return unless_alt('\t');
        case Key::Enter: return unless_alt('\r');
        case Key::Backspace: return unless_alt('\b');
        case Key::Escape: return unless_alt(27);
        case Key::Up:
        case Key::Down:
            if (with.ctrl) return std::nullopt;  // Ctrl+Up and Ctrl+Down: rarer combinations
            return NoCharacter;
        case Key::Left:
        case Key::Right:
        case Key::Home:
        case Key::End:
        case Key::PageUp:
        case Key::PageDown:
        case Key::Insert:
        case Key::Delete:
        case Key::Function:
        case Key::Break: break;
    }
    return NoCharacter;  // cursor, editing and function keys, with or without modifiers
}

}  // namespace tarvosian
