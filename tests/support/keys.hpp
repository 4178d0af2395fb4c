#pragma once
// Keys for the tests: a script of keys for in-process consoles, the keys the
// decoder makes of a terminal's bytes, and files of keys for the program.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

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

// The decoder fed as the terminal feeds it, on a clock of the test's own.
class TimedDecoder {
public:
    // The bytes of one read, at the current time.
    void read(std::string_view bytes) {
        decoder_.advance_to(now_, keys_);
        for (const char byte : bytes) decoder_.feed(static_cast<unsigned char>(byte), keys_);
    }
    void pause(std::chrono::milliseconds time) {
        now_ += time;
        decoder_.advance_to(now_, keys_);
    }
    // Nothing comes until the decoder's deadline has passed.
    void wait_out() {
        if (const auto deadline = decoder_.deadline())
            pause(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now_));
    }
    const std::string& keys() const { return keys_; }
    const KeyDecoder& decoder() const { return decoder_; }
    std::vector<CursorReport>& reports() { return decoder_.cursor_reports(); }

private:
    KeyDecoder decoder_;
    std::string keys_;
    KeyDecoder::Clock::time_point now_ = KeyDecoder::Clock::time_point{} + std::chrono::hours(1);
};

// The keys the decoder gives for `bytes` arriving at once; `then_wait` lets
// the Escape wait run out after them.
inline std::string decode(std::string_view bytes, bool then_wait) {
    TimedDecoder decoder;
    decoder.read(bytes);
    if (then_wait) decoder.wait_out();
    return decoder.keys();
}

// The keys of `bytes` typed one at a time, each a read of its own with the
// burst window passing after it, then the Escape wait running out.
inline std::string decode_typed_apart(std::string_view bytes) {
    TimedDecoder decoder;
    for (const char byte : bytes) {
        decoder.read(std::string_view(&byte, 1));
        decoder.pause(EscapeBurst);
    }
    decoder.wait_out();
    return decoder.keys();
}

// A new file in /tmp holding `count` keys, `pattern` over and over; its path.
// The caller removes it.
std::string write_key_file(std::string_view pattern, long count);

}  // namespace tarvosian::test_support
