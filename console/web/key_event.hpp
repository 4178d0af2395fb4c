#pragma once
// A browser's terminal hands over each key event as a string of bytes of its
// own, whole: Alt+e comes as Escape and "e" in one event, the Escape key as a
// lone Escape, and nothing of one key ever waits for the next event.

#include <string>
#include <string_view>

#include "console/vt/key_decoder.hpp"

namespace tarvosian {

// Appends the keys of one key event (or of one paste) to `keys`. An Escape
// that ends the event is the Escape key at once, and a sequence cut off there
// is dropped: no timer is needed, and an Escape typed a moment before the next
// key never joins it.
inline void decode_key_event(KeyDecoder& decoder, std::string_view bytes, std::string& keys) {
    for (const char byte : bytes) decoder.feed(static_cast<unsigned char>(byte), keys);
    decoder.input_complete(keys);
}

}  // namespace tarvosian
