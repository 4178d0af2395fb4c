#include "console/windows/windows_keys.hpp"

#include <algorithm>

namespace tarvosian {

namespace {

constexpr int Nothing = -1;
constexpr int NoCharacter = 0;  // the code of a key that produces no character
constexpr int Escape = 27;

// Marks the record the control handler writes for Ctrl+Break; the documented
// state bits stop well below it.
constexpr DWORD FromControlHandler = 0x80000000;

constexpr DWORD CtrlKeys = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
constexpr DWORD AltKeys = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;

constexpr bool is_letter_or_digit(unsigned code) {
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}

// Keys that give 0 with or without Shift, Ctrl and Alt.
constexpr bool gives_zero_always(WORD key) {
    return (key >= VK_F1 && key <= VK_F24) || key == VK_LEFT || key == VK_RIGHT || key == VK_HOME || key == VK_END ||
           key == VK_PRIOR || key == VK_NEXT || key == VK_INSERT || key == VK_DELETE || key == VK_CANCEL;
}

// A character as the terminal gives it: ASCII and Latin-1 keep their code,
// everything else is 255, once for a pair of UTF-16 surrogates.
constexpr int key_of_character(wchar_t character) {
    const auto code = static_cast<unsigned>(character);
    if (code <= 0xFF) return static_cast<int>(code);
    if (code >= 0xDC00 && code <= 0xDFFF) return Nothing;  // the second half of a pair
    return 0xFF;
}

int key_of(const KEY_EVENT_RECORD& record) {
    const WORD key = record.wVirtualKeyCode;
    const DWORD state = record.dwControlKeyState;
    const bool ctrl = (state & CtrlKeys) != 0;
    const bool alt = (state & AltKeys) != 0;
    const bool shift = (state & SHIFT_PRESSED) != 0;
    const auto character = static_cast<unsigned>(record.uChar.UnicodeChar);

    if (gives_zero_always(key)) return NoCharacter;
    if (key == VK_UP || key == VK_DOWN) return ctrl ? Nothing : NoCharacter;
    if (key == VK_TAB && shift) return NoCharacter;
    if (alt && ctrl) {
        // AltGr (reported as Ctrl+Alt) with a character of the layout, such as
        // "@" or "{": the character. A control character is no such character.
        const bool printable = character >= 0x20 && character != 0x7F;
        return printable ? key_of_character(record.uChar.UnicodeChar) : Nothing;
    }
    if (alt) {
        // Alt with a letter or digit gives 0; with punctuation, the blank,
        // Enter, Backspace or another control key, nothing.
        const bool letter_or_digit =
            character != 0 ? is_letter_or_digit(character) || character >= 0x80 : is_letter_or_digit(key);
        return letter_or_digit ? NoCharacter : Nothing;
    }
    // These four by their key, whatever character the console reports: Escape
    // may come with none, Ctrl+Backspace gives DEL and Ctrl+Enter a line feed.
    switch (key) {
        case VK_ESCAPE: return Escape;
        case VK_RETURN: return '\r';
        case VK_BACK: return '\b';
        case VK_TAB: return '\t';
        default: break;
    }
    // Modifier and lock keys alone, and other keys without a character: nothing.
    if (character == 0) return Nothing;
    return key_of_character(record.uChar.UnicodeChar);
}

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

void append_keys(const KEY_EVENT_RECORD& record, std::string& keys) {
    if (!record.bKeyDown) return;
    const int key = key_of(record);
    if (key == Nothing) return;
    keys.append(std::max<std::size_t>(record.wRepeatCount, 1), static_cast<char>(key));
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
