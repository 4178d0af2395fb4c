#pragma once
// How long bytes take on a line of a given speed. In 64 bits, wherever `long`
// has 32 (i386, armhf): a frame of 2,148 bytes times a million would not fit.

#include <cstdint>

namespace tarvosian {

// Microseconds that `bytes` take on a line of `bytes_per_second` (> 0).
constexpr std::int64_t microseconds_to_send(std::int64_t bytes, std::int64_t bytes_per_second) {
    return bytes * 1'000'000 / bytes_per_second;
}

}  // namespace tarvosian
