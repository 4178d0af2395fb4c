#pragma once
#include <cstdint>

namespace tarvosian {

// The 24-bit linear congruential generator behind every die. It starts from the
// same state in every run and is never reseeded, so a run's totals depend only
// on its sequence of roll keys.
class RandomSource {
public:
    // Advances the state one step, then returns state / 2^24 (exact in single
    // precision: the state has at most 24 significant bits).
    float next_fraction();

private:
    static constexpr std::uint32_t Multiplier = 0xFD43FD;  // 16598013
    static constexpr std::uint32_t Increment = 0xC39EC3;   // 12820163
    static constexpr std::uint32_t StateMask = 0xFFFFFF;   // modulus 2^24
    std::uint32_t state_ = 0x050000;                       // 327680
};

}  // namespace tarvosian
