// Console key records, as Windows reports them, against the keys they give:
// the same keys the terminal's decoder gives for the same keystrokes. What a
// key event gives is tested once, in key_event_test.cpp; these tables keep
// the forms of Windows' own records.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/windows/windows_keys.hpp"

namespace tarvosian {
namespace {

using namespace std::string_literals;

// Value-initialising the record leaves the scan code at 0, so the tables depend on virtual key,
// character, state and count alone. The character is one UTF-16 unit, which is why rows may pass
// plain numbers such as 0x7F or 0xE9.
KEY_EVENT_RECORD key(WORD virtual_key, wchar_t character, DWORD state = 0, WORD repeat = 1) {
    KEY_EVENT_RECORD record{};
    record.bKeyDown = TRUE;
    record.wRepeatCount = repeat;
    record.wVirtualKeyCode = virtual_key;
    record.uChar.UnicodeChar = character;
    record.dwControlKeyState = state;
    return record;
}

// Works on its own copy, so a release differs from the press it wraps in bKeyDown alone and still
// carries the character and state.
KEY_EVENT_RECORD released(KEY_EVENT_RECORD record) {
    record.bKeyDown = FALSE;
    return record;
}

constexpr DWORD Shift = SHIFT_PRESSED;
// Left Ctrl only. Windows has a separate bit for each side, so a rule that looks at one bit would
// miss the rows using RightCtrl.
constexpr DWORD Ctrl = LEFT_CTRL_PRESSED;
constexpr DWORD RightCtrl = RIGHT_CTRL_PRESSED;
constexpr DWORD Alt = LEFT_ALT_PRESSED;
constexpr DWORD AltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;  // how Windows reports AltGr
constexpr DWORD Enhanced = ENHANCED_KEY;

struct Case {
    const char* keystroke;
    KEY_EVENT_RECORD record;
    // A std::string, not a C string, because a zero byte is a real result: "\0"s has length 1,
    // while a plain "\0" would convert to an empty string and mean no key at all.
    std::string keys;
};

// Starts from an empty string for each record, so no row depends on the one before it. Pairing
// across records is left to KeyRecordReader, tested at the end.
std::string keys_of(const KEY_EVENT_RECORD& record) {
    std::string keys;
    append_keys(record, keys);
    return keys;
}

void expect_keys(const std::vector<Case>& cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the keystroke
    // label tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.record), c.keys) << c.keystroke;
}

// The virtual key is 'E' for both "e" and "E", so the case has to come from the character. The
// pasted row has virtual key 0 and still gives its character.
TEST(KeyRecords, KeysWithACharacterGiveItAsTyped) {
    expect_keys({
        {"e", key('E', L'e'), "e"},
        {"Shift+E", key('E', L'E', Shift), "E"},
        {"CapsLock e", key('E', L'E', CAPSLOCK_ON), "E"},
        {"/", key(VK_OEM_2, L'/'), "/"},
        {"Shift+= (+)", key(VK_OEM_PLUS, L'+', Shift), "+"},
        {"-", key(VK_OEM_MINUS, L'-'), "-"},
        {",", key(VK_OEM_COMMA, L','), ","},
        {"9", key('9', L'9'), "9"},
        {"blank", key(VK_SPACE, L' '), " "},
        {"keypad 5, NumLock on", key(VK_NUMPAD5, L'5', NUMLOCK_ON), "5"},
        {"keypad +", key(VK_ADD, L'+', NUMLOCK_ON), "+"},
        {"a pasted character (no key)", key(0, L'x'), "x"},
    });
}

// Ctrl+Enter brings 10 and Ctrl+Backspace brings 0x7F, yet "\r" and "\b" are expected, so the
// virtual key decides here. Other modifiers do matter: Shift+Tab gives zero, and Alt+Enter and
// Alt+Escape give nothing, in the tables below.
TEST(KeyRecords, EnterBackspaceTabEscapeGiveTheirCodesWhateverCharacterComesWithThem) {
    expect_keys({
        {"Enter", key(VK_RETURN, L'\r'), "\r"},
        {"keypad Enter", key(VK_RETURN, L'\r', Enhanced), "\r"},
        {"Ctrl+Enter (a line feed)", key(VK_RETURN, L'\n', Ctrl), "\r"},
        {"Backspace", key(VK_BACK, L'\b'), "\b"},
        {"Ctrl+Backspace (DEL)", key(VK_BACK, 0x7F, Ctrl), "\b"},
        {"Tab", key(VK_TAB, L'\t'), "\t"},
        {"Ctrl+Tab", key(VK_TAB, L'\t', Ctrl), "\t"},
        {"Escape", key(VK_ESCAPE, 0x1B), "\x1b"},
        {"Escape without a character (wine)", key(VK_ESCAPE, 0), "\x1b"},
    });
}

// The record's character is already the control code, the letter's place in the alphabet: C is 3,
// and Z is 26, or 0x1a. Shift does not change it.
TEST(KeyRecords, ControlCombinationsArePlainCharacters) {
    expect_keys({
        {"Ctrl+A", key('A', 1, Ctrl), "\x01"},
        {"Ctrl+C", key('C', 3, Ctrl), "\x03"},
        {"right Ctrl+C", key('C', 3, RightCtrl), "\x03"},
        {"Ctrl+Q", key('Q', 17, Ctrl), "\x11"},
        {"Ctrl+S", key('S', 19, Ctrl), "\x13"},
        {"Ctrl+Z", key('Z', 26, Ctrl), "\x1a"},
        {"Ctrl+Shift+Z", key('Z', 26, Ctrl | Shift), "\x1a"},
    });
}

// The result is a single zero byte even when a character comes along: Alt+e with L'e' gives no "e"
// after the zero. Down without the enhanced flag gives the same zero as the arrow keys that have
// it.
TEST(KeyRecords, KeysWithoutACharacterGiveZeroOnce) {
    expect_keys({
        {"F1", key(VK_F1, 0), "\0"s},
        {"Alt+F2", key(VK_F2, 0, Alt), "\0"s},
        {"F24", key(VK_F24, 0), "\0"s},
        {"Up", key(VK_UP, 0, Enhanced), "\0"s},
        {"Down on the keypad, NumLock off", key(VK_DOWN, 0), "\0"s},
        {"Left", key(VK_LEFT, 0, Enhanced), "\0"s},
        {"Right", key(VK_RIGHT, 0, Enhanced), "\0"s},
        {"Home", key(VK_HOME, 0, Enhanced), "\0"s},
        {"End", key(VK_END, 0, Enhanced), "\0"s},
        {"Page Up", key(VK_PRIOR, 0, Enhanced), "\0"s},
        {"Page Down", key(VK_NEXT, 0, Enhanced), "\0"s},
        {"Insert", key(VK_INSERT, 0, Enhanced), "\0"s},
        {"Delete", key(VK_DELETE, 0, Enhanced), "\0"s},
        {"Delete with a DEL character", key(VK_DELETE, 0x7F, Enhanced), "\0"s},
        {"Ctrl+Left", key(VK_LEFT, 0, Ctrl | Enhanced), "\0"s},
        {"Shift+Tab", key(VK_TAB, L'\t', Shift), "\0"s},
        {"Alt+e", key('E', L'e', Alt), "\0"s},
        {"Alt+e without a character", key('E', 0, Alt), "\0"s},
        {"Alt+5 without a character", key('5', 0, Alt), "\0"s},
        {"Alt+keypad 5 without a character", key(VK_NUMPAD5, 0, Alt | NUMLOCK_ON), "\0"s},
        {"Alt+e-acute", key('E', 0xE9, Alt), "\0"s},
        {"Ctrl+Break", key(VK_CANCEL, 0, Ctrl | Enhanced), "\0"s},
    });
}

// An empty result differs from zero: the program gets no byte. The line is fine: Ctrl+Left gives
// zero but Ctrl+Up nothing, and Alt with a letter or digit gives zero but Alt with a comma
// nothing.
TEST(KeyRecords, RarerCombinationsWithoutACharacterGiveNothing) {
    expect_keys({
        {"Ctrl+Up", key(VK_UP, 0, Ctrl | Enhanced), ""},
        {"Ctrl+Down", key(VK_DOWN, 0, RightCtrl | Enhanced), ""},
        {"Alt+,", key(VK_OEM_COMMA, L',', Alt), ""},
        {"Alt+Enter", key(VK_RETURN, L'\r', Alt), ""},
        {"Alt+Escape", key(VK_ESCAPE, 0x1B, Alt), ""},
        {"Alt+, without a character", key(VK_OEM_COMMA, 0, Alt), ""},
        {"Alt+keypad * without a character", key(VK_MULTIPLY, 0, Alt | NUMLOCK_ON), ""},
        {"Ctrl+Alt+A, no character of the layout", key('A', 1, Ctrl | Alt), ""},
        {"AltGr with a key the layout leaves empty", key('A', 0, AltGr), ""},
        {"keypad 5, NumLock off", key(VK_CLEAR, 0), ""},
    });
}

// The Alt bit is set here too, but a printable character outranks it. With the same Ctrl and Alt
// bits, '@' is given while the control code 1 in the table above gives nothing.
TEST(KeyRecords, AltGrCharactersAreCharactersNeverZero) {
    expect_keys({
        {"AltGr+Q on a German layout", key('Q', L'@', AltGr), "@"},
        {"AltGr+7 on a German layout", key('7', L'{', AltGr), "{"},
        {"AltGr+8 on a German layout", key('8', L'[', AltGr), "["},
        {"AltGr+2 on a Polish layout (Latin-1)", key('2', 0xB2, AltGr), "\xb2"},
        {"AltGr+E, the euro sign", key('E', 0x20AC, AltGr), "\xff"},
        {"right Ctrl+Alt with a character", key('Q', L'@', RIGHT_CTRL_PRESSED | LEFT_ALT_PRESSED), "@"},
    });
}

// Each modifier's record has its own state bit set. Alt alone must not be taken for an Alt
// combination, which could give a zero.
TEST(KeyRecords, ModifierAndLockKeysAloneGiveNothing) {
    expect_keys({
        {"Shift", key(VK_SHIFT, 0, Shift), ""},
        {"Ctrl", key(VK_CONTROL, 0, Ctrl), ""},
        {"right Ctrl", key(VK_CONTROL, 0, RightCtrl | Enhanced), ""},
        {"Alt", key(VK_MENU, 0, Alt), ""},
        {"AltGr", key(VK_MENU, 0, AltGr | Enhanced), ""},
        {"Caps Lock", key(VK_CAPITAL, 0, CAPSLOCK_ON), ""},
        {"Num Lock", key(VK_NUMLOCK, 0, NUMLOCK_ON | Enhanced), ""},
        {"Scroll Lock", key(VK_SCROLL, 0, SCROLLLOCK_ON), ""},
        {"Windows key", key(VK_LWIN, 0, Enhanced), ""},
    });
}

// A release repeats the character of its press, so counting it would double every keystroke.
TEST(KeyRecords, ReleasedKeysGiveNothing) {
    expect_keys({
        {"e released", released(key('E', L'e')), ""},
        {"Up released", released(key(VK_UP, 0, Enhanced)), ""},
        {"Escape released", released(key(VK_ESCAPE, 0x1B)), ""},
        {"Ctrl+C released", released(key('C', 3, Ctrl)), ""},
        {"Alt released with a composed character", released(key(VK_MENU, 0xE9)), ""},
    });
}

// The count multiplies whatever one press gives: "e" three times is "eee", and nothing five times
// is still nothing.
TEST(KeyRecords, ARepeatCountGivesThatManyKeys) {
    expect_keys({
        {"e held, 3 repeats", key('E', L'e', 0, 3), "eee"},
        {"Right held, 2 repeats", key(VK_RIGHT, 0, Enhanced, 2), "\0\0"s},
        {"Ctrl+Up held gives nothing however often", key(VK_UP, 0, Ctrl | Enhanced, 5), ""},
        {"a count of 0 is one key", key('E', L'e', 0, 0), "e"},
    });
}

// 0xE9 fits in one byte and stays as it is; 0x3B1 does not and becomes 0xFF. An emoji comes as two
// records, 0xD83D then 0xDE00, and only the first half counts, so it is one key.
TEST(KeyRecords, CharactersOutsideAsciiAreLatin1CodesOr255) {
    expect_keys({
        {"e-acute", key(VK_OEM_1, 0xE9), "\xe9"},
        {"sharp s", key(VK_OEM_4, 0xDF), "\xdf"},
        {"Greek alpha", key('A', 0x3B1), "\xff"},
        {"first half of an emoji", key(0, 0xD83D), "\xff"},
        {"second half of an emoji", key(0, 0xDE00), ""},
        {"Alt with an emoji: 0 once", key(0, 0xD83D, Alt), "\0"s},
        {"Alt with the second half of an emoji", key(0, 0xDE00, Alt), ""},
    });
}

// What Windows reports beside the key: AltGr's Ctrl and Alt belong to the
// character, and four keys are known by their key whatever character comes.
TEST(KeyRecords, TheKeyEventsOfRecords) {
    // Compares the event itself, since an event need not give a byte: right Ctrl+Up is a Key::Up
    // event here, though Ctrl+Up adds nothing to the keys. nullopt means the record holds no key
    // event.
    struct EventCase {
        const char* keystroke;
        KEY_EVENT_RECORD record;
        std::optional<KeyEvent> event;
    };
    // Without a character, Alt+e takes its letter from the virtual key, hence the capital U'E'.
    // AltGr's Ctrl and Alt are dropped from the modifiers, but a Shift held with it stays.
    const EventCase cases[] = {
        {"AltGr+Q on a German layout", key('Q', L'@', AltGr), KeyEvent{Key::Character, U'@', {}}},
        {"Shift+AltGr", key('Q', L'@', AltGr | Shift), KeyEvent{Key::Character, U'@', {.shift = true}}},
        {"Ctrl+Backspace (DEL)", key(VK_BACK, 0x7F, Ctrl), KeyEvent{Key::Backspace, 0, {.ctrl = true}}},
        {"Ctrl+Enter (a line feed)", key(VK_RETURN, L'\n', Ctrl), KeyEvent{Key::Enter, 0, {.ctrl = true}}},
        {"Delete with a DEL character", key(VK_DELETE, 0x7F, Enhanced), KeyEvent{Key::Delete, 0, {}}},
        {"right Ctrl+Up", key(VK_UP, 0, RightCtrl | Enhanced), KeyEvent{Key::Up, 0, {.ctrl = true}}},
        {"Alt+e without a character", key('E', 0, Alt), KeyEvent{Key::Character, U'E', {.alt = true}}},
        {"Ctrl+Break", key(VK_CANCEL, 0, Ctrl | Enhanced), KeyEvent{Key::Break, 0, {.ctrl = true}}},
        {"first half of an emoji", key(0, 0xD83D), KeyEvent{Key::Character, 0xD83D, {}}},
        {"second half of an emoji", key(0, 0xDE00), std::nullopt},
        {"Shift alone", key(VK_SHIFT, 0, Shift), std::nullopt},
        {"e released", released(key('E', L'e')), std::nullopt},
    };
    for (const EventCase& c : cases) EXPECT_EQ(key_event(c.record), c.event) << c.keystroke;
}

TEST(KeyRecords, TheRecordsOfTheConsolesEventsGiveTheirKeys) {
    EXPECT_EQ(keys_of(break_record()), "\0"s);
    EXPECT_EQ(keys_of(ctrl_c_record()), "\x03");
}

// Which halves of a Ctrl+Break arrive, and in which order, the console test
// shows through a console's input; here the two rules beyond that.
TEST(KeyRecordReader, AHeldCtrlBreakPairsOncePerRepeatAndAnotherKeyEndsTheWaitForTheOtherHalf) {
    // One reader serves the whole sequence, because what it waits for carries over from one record
    // to the next.
    KeyRecordReader reader;
    std::string keys;
    reader.read(key(VK_CANCEL, 0, Ctrl | Enhanced, 3), keys);  // held for three presses
    for (int press = 0; press < 3; ++press) reader.read(break_record(), keys);
    reader.read(key('E', L'e'), keys);
    // Now the break record comes first and gives the zero; the VK_CANCEL record after the release
    // is its other half and adds nothing.
    reader.read(break_record(), keys);
    reader.read(released(key('E', L'e')), keys);  // no key: the wait goes on
    reader.read(key(VK_CANCEL, 0, Ctrl | Enhanced), keys);
    reader.read(key('E', L'e'), keys);
    // This time a pressed "e" comes between the halves, so the VK_CANCEL record after it counts as
    // a new press with its own zero.
    reader.read(break_record(), keys);
    reader.read(key('E', L'e'), keys);
    reader.read(key(VK_CANCEL, 0, Ctrl | Enhanced), keys);
    // In order: three zeros for the held press, "e", one zero for the pair around the release,
    // "e", a zero, "e", and a last zero for the halves that "e" kept apart.
    EXPECT_EQ(keys, "\0\0\0e\0e\0e\0"s);
}

}  // namespace
}  // namespace tarvosian
