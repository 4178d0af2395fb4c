#pragma once
// Turns the Windows console's key records into key events, which give the
// program's codes by the same rule as the terminal's keys.

#include <optional>
#include <string>
#include <windows.h>

#include "console/key_event.hpp"

namespace tarvosian {

// The key that one record stands for: none for a key released, a modifier or
// lock key alone, or the second half of a UTF-16 pair.
std::optional<KeyEvent> key_event(const KEY_EVENT_RECORD& record);

// Appends the keys that one record stands for: as many as its repeat count
// for a key pressed, none for a key released.
void append_keys(const KEY_EVENT_RECORD& record, std::string& keys);

// The keys of the records a console's input gives, one record after another.
// Ctrl+Break may reach the program twice: as the record the control handler
// writes for the console's event, and on some consoles as the keyboard's own
// record too. The two halves of one press give 0 once, in either order.
class KeyRecordReader {
public:
    void read(const KEY_EVENT_RECORD& record, std::string& keys);

private:
    // Halves whose other half has not come yet: the keyboard's when positive,
    // the handler's when negative. Any other key ends the wait.
    int unpaired_breaks_ = 0;
};

// The record the console's Ctrl+Break event is turned into, so that it joins
// the other keys in the order typed: it gives 0. A state bit that no console
// sets tells it from the keyboard's own record of Ctrl+Break.
KEY_EVENT_RECORD break_record();
// Likewise for a Ctrl+C that arrives as an event: it gives 3.
KEY_EVENT_RECORD ctrl_c_record();

}  // namespace tarvosian
