// The key decoder over any bytes. The first byte of the input tells after
// which bytes a read ends; at each read end the burst window may pass, and
// the whole Escape wait may run out, before the next byte comes.
//
// - Reads that follow each other within the burst window give the same keys
//   as the same bytes at once, and so do pauses after reads that do not end
//   in an Escape.
// - A wait that runs out adds at most one key (a lone Escape), and none when
//   no sequence is pending.
// - Pauses never give more keys than there are bytes.
// - Whatever came before, an arrow key and the wait after it add exactly the
//   one code 0 to what the wait alone gives: no byte of it is ever a key.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/vt/key_decoder.hpp"

namespace {

using tarvosian::KeyDecoder;

void check(bool condition) {
    if (!condition) std::abort();
}

bool ends_here(unsigned pattern, std::size_t index) { return ((pattern >> (index % 8)) & 1u) != 0; }

enum class AtReadEnds {
    Nothing,            // the next read comes within the burst window
    Pause,              // the burst window passes
    PauseUnlessEscape,  // the burst window passes after reads not ending in an Escape byte
    Wait,               // the whole Escape wait runs out
};

std::string decode_in_reads(const std::uint8_t* bytes, std::size_t count, unsigned read_ends, AtReadEnds at_read_ends,
                            const std::string& then = {}) {
    KeyDecoder decoder;
    std::string keys;
    std::string chunk;
    KeyDecoder::Clock::time_point now{std::chrono::hours(1)};
    auto deliver = [&] {
        decoder.advance_to(now, keys);
        for (const char byte : chunk) decoder.feed(static_cast<unsigned char>(byte), keys);
        chunk.clear();
    };
    auto pause = [&](KeyDecoder::Clock::duration time) {
        now += time;
        decoder.advance_to(now, keys);
    };
    auto wait_out = [&] {
        if (const auto deadline = decoder.deadline()) pause(*deadline - now);
    };
    for (std::size_t i = 0; i < count; ++i) {
        chunk += static_cast<char>(bytes[i]);
        if (!ends_here(read_ends, i)) continue;
        const bool ends_in_escape = bytes[i] == 0x1B;
        deliver();
        const std::size_t before = keys.size();
        const bool pending = decoder.pending();
        switch (at_read_ends) {
            case AtReadEnds::Nothing: break;
            case AtReadEnds::PauseUnlessEscape:
                if (!ends_in_escape) pause(tarvosian::EscapeBurst);
                break;
            case AtReadEnds::Pause: pause(tarvosian::EscapeBurst); break;
            case AtReadEnds::Wait:
                wait_out();
                check(!decoder.pending());
                check(keys.size() <= before + 1);
                check(pending || keys.size() == before);
                break;
        }
        check(decoder.pending() == pending || at_read_ends == AtReadEnds::Wait);
    }
    deliver();
    chunk = then;
    deliver();
    wait_out();
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned read_ends = data[0];
    const std::uint8_t* bytes = data + 1;
    const std::size_t count = size - 1;

    const std::string at_once = decode_in_reads(bytes, count, 0, AtReadEnds::Nothing);
    check(at_once.size() <= count);
    check(decode_in_reads(bytes, count, read_ends, AtReadEnds::Nothing) == at_once);
    check(decode_in_reads(bytes, count, read_ends, AtReadEnds::PauseUnlessEscape) == at_once);
    check(decode_in_reads(bytes, count, 0, AtReadEnds::Nothing, "\x1b[A") == at_once + '\0');

    const std::string paused = decode_in_reads(bytes, count, read_ends, AtReadEnds::Pause);
    check(paused.size() <= count);
    check(decode_in_reads(bytes, count, read_ends, AtReadEnds::Pause, "\x1b[A") == paused + '\0');

    const std::string with_waits = decode_in_reads(bytes, count, read_ends, AtReadEnds::Wait);
    check(decode_in_reads(bytes, count, read_ends, AtReadEnds::Wait, "\x1b[A") == with_waits + '\0');
    return 0;
}
