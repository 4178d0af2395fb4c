#pragma once
// Keys for the tests: a script of keys for in-process consoles, the keys the
// decoder makes of a terminal's bytes, and files of keys for the program.

#include <string>
#include <string_view>

#include "console/vt/key_decoder.hpp"

namespace tarvosian::test_support {

// Thrown by a scripted console when the program asks for a key after the last.
struct KeysRanOut {};

class ScriptedKeys {
public:
    explicit ScriptedKeys(std::string keys = {}) : keys_(std::move(keys)) {}
    unsigned char next() {
        if (next_ == keys_.size()) throw KeysRanOut{};
        return static_cast<unsigned char>(keys_[next_++]);
    }

private:
    std::string keys_;
    std::size_t next_ = 0;
};

// The keys the decoder gives for `bytes` arriving at once; `then_wait` lets
// the Escape wait run out after them.
inline std::string decode(std::string_view bytes, bool then_wait) {
    KeyDecoder decoder;
    std::string keys;
    for (const char byte : bytes) decoder.feed(static_cast<unsigned char>(byte), keys);
    if (then_wait) decoder.timeout(keys);
    return keys;
}

// The keys of `bytes` typed one at a time, each a read of its own with the
// burst window passing after it, then the Escape wait running out.
inline std::string decode_typed_apart(std::string_view bytes) {
    KeyDecoder decoder;
    std::string keys;
    for (const char byte : bytes) {
        decoder.feed(static_cast<unsigned char>(byte), keys);
        decoder.burst_ended();
    }
    decoder.timeout(keys);
    return keys;
}

// A new file in /tmp holding `count` keys, `pattern` over and over; its path.
// The caller removes it.
std::string write_key_file(std::string_view pattern, long count);

}  // namespace tarvosian::test_support
