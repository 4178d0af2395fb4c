#include "console/windows/windows_keys.hpp"

#include <algorithm>
#include <optional>

namespace tarvosian {

namespace {

// Marks the record the control handler writes for Ctrl+Break; the documented
// state bits stop well below it.
constexpr DWORD FromControlHandler = 0x80000000;

constexpr DWORD CtrlKeys = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
constexpr DWORD AltKeys = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;

// The keys that are known by their virtual key alone.
std::optional<Key> named_key(WORD key) {
    if (key >= VK_F1 && key <= VK_F24) return Key::Function;
    switch (key) {
        case VK_UP: return Key::Up;
        case VK_DOWN: return Key::Down;
        case VK_LEFT: return Key::Left;
        case VK_RIGHT: return Key::Right;
        case VK_HOME: return Key::Home;
        case VK_END: return Key::End;
        case VK_PRIOR: return Key::PageUp;
        case VK_NEXT: return Key::PageDown;
        case VK_INSERT: return Key::Insert;
        case VK_DELETE: return Key::Delete;
        case VK_CANCEL: return Key::Break;
        // These four by their key, whatever character the console reports:
        // Escape may come with none, Ctrl+Backspace gives DEL and Ctrl+Enter a
        // line feed.
        case VK_ESCAPE: return Key::Escape;
        case VK_RETURN: return Key::Enter;
        case VK_BACK: return Key::Backspace;
        case VK_TAB: return Key::Tab;
        default: return std::nullopt;
    }
}

// The letter or digit of a key whose record comes without a character, as
// with Alt on some consoles: the virtual keys of letters and digits are their
// upper-case ASCII codes.
char32_t letter_or_digit_of(WORD key) {
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return key;
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) return static_cast<char32_t>(U'0' + (key - VK_NUMPAD0));
    return 0;
}

constexpr bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The scan code is written out: looking it up would need user32.dll, and a
// console program that loads it gets no logoff or shutdown event.
KEY_EVENT_RECORD key_down(WORD key, WORD scan_code, wchar_t character, DWORD state) {
    KEY_EVENT_RECORD record{};
    record.bKeyDown = TRUE;
    record.wRepeatCount = 1;
    record.wVirtualKeyCode = key;
    record.wVirtualScanCode = scan_code;
    record.uChar.UnicodeChar = character;
    record.dwControlKeyState = state;
    return record;
}

}  // namespace

std::optional<KeyEvent> key_event(const KEY_EVENT_RECORD& record) {
    if (!record.bKeyDown) return std::nullopt;
    const WORD key = record.wVirtualKeyCode;
    const DWORD state = record.dwControlKeyState;
    const Modifiers with{
        .shift = (state & SHIFT_PRESSED) != 0, .alt = (state & AltKeys) != 0, .ctrl = (state & CtrlKeys) != 0};
    const char32_t character = static_cast<char16_t>(record.uChar.UnicodeChar);
    if (const std::optional<Key> named = named_key(key)) return KeyEvent{*named, 0, with};
    // The first half of a UTF-16 pair stands for the whole character; the
    // second half is no key of its own.
    if (is_low_surrogate(character)) return std::nullopt;
    if (with.alt && with.ctrl) {
        // AltGr (reported as Ctrl+Alt) with a character of the layout, such as
        // "@" or "{": that character, as typed. A control character is no
        // such character.
        if (character < 0x20 || character == 0x7F) return std::nullopt;
        return KeyEvent{Key::Character, character, {.shift = with.shift}};
    }
    if (character != 0) return KeyEvent{Key::Character, character, with};
    if (with.alt) {
        if (const char32_t letter = letter_or_digit_of(key)) return KeyEvent{Key::Character, letter, with};
    }
    // Modifier and lock keys alone, and other keys without a character.
    return std::nullopt;
}

void append_keys(const KEY_EVENT_RECORD& record, std::string& keys) {
    const std::optional<KeyEvent> event = key_event(record);
    if (!event) return;
    const std::optional<unsigned char> code = key_code(*event);
    if (!code) return;
    keys.append(std::max<std::size_t>(record.wRepeatCount, 1), static_cast<char>(*code));
}

void KeyRecordReader::read(const KEY_EVENT_RECORD& record, std::string& keys) {
    if (!record.bKeyDown || record.wVirtualKeyCode != VK_CANCEL) {
        const std::size_t known = keys.size();
        append_keys(record, keys);
        if (keys.size() != known) unpaired_breaks_ = 0;
        return;
    }
    // A key held down counts once per repeat.
    const int half = (record.dwControlKeyState & FromControlHandler) != 0 ? -1 : 1;
    for (WORD press = 0; press < std::max<WORD>(record.wRepeatCount, 1); ++press) {
        if (unpaired_breaks_ * half >= 0) keys += '\0';  // else the other half gave it
        unpaired_breaks_ += half;
    }
}

KEY_EVENT_RECORD break_record() {
    return key_down(VK_CANCEL, 0x46, 0, LEFT_CTRL_PRESSED | ENHANCED_KEY | FromControlHandler);
}

KEY_EVENT_RECORD ctrl_c_record() { return key_down('C', 0x2E, 3, LEFT_CTRL_PRESSED); }

}  // namespace tarvosian
