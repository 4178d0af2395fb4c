#include "dice/random_source.hpp"

namespace tarvosian {

float RandomSource::next_fraction() {
    // Unsigned 32-bit arithmetic wraps modulo 2^32; only the low 24 bits count.
    state_ = (state_ * Multiplier + Increment) & StateMask;
    return static_cast<float>(state_) / 16777216.0f;
}

}  // namespace tarvosian
