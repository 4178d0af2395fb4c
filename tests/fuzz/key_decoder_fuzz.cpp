// The key decoder over any bytes. The first byte of the input tells after
// which bytes a read ends and, in the second pass, after which the Escape wait
// runs out before the next byte comes.
//
// - Reads that follow each other within the Escape wait give the same keys as
//   the same bytes at once.
// - A wait that runs out adds at most one key (a lone Escape), and none when
//   no sequence is pending.
// - Whatever came before, an arrow key and the wait after it add exactly the
//   one code 0 to what the wait alone gives: no byte of it is ever a key.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/key_decoder.hpp"

namespace {

using tarvosian::KeyDecoder;

void check(bool condition) {
    if (!condition) std::abort();
}

bool ends_here(unsigned pattern, std::size_t index) { return ((pattern >> (index % 8)) & 1u) != 0; }

std::string decode_in_reads(const std::uint8_t* bytes, std::size_t count, unsigned read_ends, bool wait_at_read_ends,
                            const std::string& then = {}) {
    KeyDecoder decoder;
    std::string keys;
    std::string chunk;
    auto deliver = [&] {
        for (const char byte : chunk) decoder.feed(static_cast<unsigned char>(byte), keys);
        chunk.clear();
    };
    for (std::size_t i = 0; i < count; ++i) {
        chunk += static_cast<char>(bytes[i]);
        if (ends_here(read_ends, i)) {
            deliver();
            if (wait_at_read_ends) {
                const bool pending = decoder.pending();
                const std::size_t before = keys.size();
                decoder.timeout(keys);
                check(!decoder.pending());
                check(keys.size() <= before + 1);
                check(pending || keys.size() == before);
            }
        }
    }
    deliver();
    chunk = then;
    deliver();
    decoder.timeout(keys);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned read_ends = data[0];
    const std::uint8_t* bytes = data + 1;
    const std::size_t count = size - 1;

    const std::string at_once = decode_in_reads(bytes, count, 0, false);
    check(at_once.size() <= count);
    check(decode_in_reads(bytes, count, read_ends, false) == at_once);
    check(decode_in_reads(bytes, count, 0, false, "\x1b[A") == at_once + '\0');

    const std::string with_waits = decode_in_reads(bytes, count, read_ends, true);
    check(decode_in_reads(bytes, count, read_ends, true, "\x1b[A") == with_waits + '\0');
    return 0;
}
