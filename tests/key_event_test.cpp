// The one rule of what a key gives the program, whichever back end decoded
// it: a character as typed, 0 once for a key that produces none, nothing for
// the rarer combinations.

#include <gtest/gtest.h>

#include <optional>

#include "console/key_event.hpp"

namespace tarvosian {
namespace {

// Designated initializers must follow the order in which the members are declared, so shift comes
// before alt and alt before ctrl, even where the constant's name says it the other way round. A
// member left out takes its default.
constexpr Modifiers Shift{.shift = true};
constexpr Modifiers Alt{.alt = true};
constexpr Modifiers Ctrl{.ctrl = true};
constexpr Modifiers CtrlShift{.shift = true, .ctrl = true};
constexpr Modifiers AltShift{.shift = true, .alt = true};
constexpr Modifiers CtrlAlt{.alt = true, .ctrl = true};

// Takes a whole code point, so 0x1F600 reaches key_code uncut and the reduction to 0xFF is what
// the test sees. Control characters are passed already formed: Ctrl+C is 3 with Ctrl set, not the
// letter 'c' with Ctrl.
KeyEvent character(char32_t c, Modifiers with = {}) { return {Key::Character, c, with}; }
// The character stays 0 here, so only the Key value tells such an event from Ctrl+Space, which is
// Key::Character with code 0. Function keys carry no number: the F1 and Ctrl+Alt+F5 rows differ in
// their modifiers alone.
KeyEvent key(Key k, Modifiers with = {}) { return {k, 0, with}; }

struct Case {
    const char* what;
    KeyEvent event;
    // Optional because 0 is itself a code: Up expects 0, while Ctrl+Up expects an empty value.
    // Being unsigned, it holds e-acute as 233 rather than as a negative number.
    std::optional<unsigned char> code;
};

// Rows sit on both sides of each boundary, so a range check that is off by one fails. With Alt,
// 'A' and 'Z' give 0 but their neighbours '@' and '[' give nothing; without it, 0xFF stands for
// itself and 0x100 becomes 0xFF too. Other rows fix which modifier wins: Alt+Tab gives nothing,
// yet Alt+Shift+Tab gives 0 as Shift+Tab does.
TEST(KeyCode, EveryRuleOfWhatAKeyGives) {
    constexpr std::nullopt_t Nothing = std::nullopt;
    const Case cases[] = {
        // Characters as typed, the control characters among them.
        {"e keeps its case", character('e'), 'e'},
        {"E", character('E', Shift), 'E'},
        {"the blank", character(' '), ' '},
        {"Ctrl+A", character(1, Ctrl), 1},
        {"Ctrl+C", character(3, Ctrl), 3},
        {"Ctrl+Space", character(0, Ctrl), 0},
        {"DEL as a character", character(0x7F), 0x7F},
        {"Ctrl+Shift+Z", character(26, CtrlShift), 26},
        {"the lowest Latin-1 character", character(0x80), 0x80},
        {"e-acute", character(0xE9), 0xE9},
        {"y-diaeresis, the last of Latin-1", character(0xFF), 0xFF},
        {"the first character past Latin-1", character(0x100), 0xFF},
        {"the euro sign", character(0x20AC), 0xFF},
        {"an emoji", character(0x1F600), 0xFF},
        // The keys that stand for a control character.
        {"Enter", key(Key::Enter), '\r'},
        {"Ctrl+Enter", key(Key::Enter, Ctrl), '\r'},
        {"Tab", key(Key::Tab), '\t'},
        {"Ctrl+Tab", key(Key::Tab, Ctrl), '\t'},
        {"Backspace", key(Key::Backspace), '\b'},
        {"Ctrl+Backspace", key(Key::Backspace, Ctrl), '\b'},
        {"Escape", key(Key::Escape), 27},
        // Keys that produce no character: 0, with any modifier.
        {"Up", key(Key::Up), 0},
        {"Shift+Up", key(Key::Up, Shift), 0},
        {"Alt+Down", key(Key::Down, Alt), 0},
        {"Left", key(Key::Left), 0},
        {"Ctrl+Left", key(Key::Left, Ctrl), 0},
        {"Ctrl+Right", key(Key::Right, Ctrl), 0},
        {"Ctrl+Home", key(Key::Home, Ctrl), 0},
        {"Ctrl+End", key(Key::End, Ctrl), 0},
        {"Ctrl+Page Up", key(Key::PageUp, Ctrl), 0},
        {"Ctrl+Page Down", key(Key::PageDown, Ctrl), 0},
        {"Insert", key(Key::Insert), 0},
        {"Alt+Delete", key(Key::Delete, Alt), 0},
        {"F1", key(Key::Function), 0},
        {"Ctrl+Alt+F5", key(Key::Function, CtrlAlt), 0},
        {"Ctrl+Break", key(Key::Break, Ctrl), 0},
        {"Shift+Tab", key(Key::Tab, Shift), 0},
        {"Alt+Shift+Tab", key(Key::Tab, AltShift), 0},
        {"Alt+e", character('e', Alt), 0},
        {"Alt+Shift+E", character('E', AltShift), 0},
        {"Alt+0", character('0', Alt), 0},
        {"Alt+9", character('9', Alt), 0},
        {"Alt+A", character('A', Alt), 0},
        {"Alt+z", character('z', Alt), 0},
        {"Alt+Z", character('Z', Alt), 0},
        {"Alt with a letter past ASCII", character(0xE9, Alt), 0},
        {"Alt with a letter past Latin-1", character(0x3B1, Alt), 0},
        // The rarer combinations: nothing.
        {"Ctrl+Up", key(Key::Up, Ctrl), Nothing},
        {"Ctrl+Down", key(Key::Down, Ctrl), Nothing},
        {"Ctrl+Shift+Up", key(Key::Up, CtrlShift), Nothing},
        {"Alt+,", character(',', Alt), Nothing},
        {"Alt+@, the character before A", character('@', Alt), Nothing},
        {"Alt+[, the character after Z", character('[', Alt), Nothing},
        {"Alt+`, the character before a", character('`', Alt), Nothing},
        {"Alt+{, the character after z", character('{', Alt), Nothing},
        {"Alt+/, the character before 0", character('/', Alt), Nothing},
        {"Alt+:, the character after 9", character(':', Alt), Nothing},
        {"Alt+DEL", character(0x7F, Alt), Nothing},
        {"Alt+blank", character(' ', Alt), Nothing},
        {"Alt+Ctrl+A", character(1, CtrlAlt), Nothing},
        {"Alt+Enter", key(Key::Enter, Alt), Nothing},
        {"Alt+Tab", key(Key::Tab, Alt), Nothing},
        {"Alt+Backspace", key(Key::Backspace, Alt), Nothing},
        {"Alt+Escape", key(Key::Escape, Alt), Nothing},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the row's text names the one
    // that failed. An expected empty value does not equal a code 0, so mixing up the two fails.
    for (const Case& c : cases) EXPECT_EQ(key_code(c.event), c.code) << c.what;
}

}  // namespace
}  // namespace tarvosian
