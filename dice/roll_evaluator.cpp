#include "dice/roll_evaluator.hpp"

#include <cstdint>

#include "dice/single_precision.hpp"

namespace tarvosian {

int die_face(float fraction, int sides) {
    // fraction is k / 2^24 for a 24-bit state k, so k is exact, and k * sides
    // (below 2^31) is exact in integers. Multiplying in single precision would
    // round products just below a whole number up to it.
    const auto k = static_cast<std::uint32_t>(fraction * 16777216.0f);
    return static_cast<int>((std::uint64_t{k} * static_cast<std::uint64_t>(sides)) >> 24) + 1;
}

float RollEvaluator::roll_total(const RollChoice& choice, float modifier) {
    int sum = 0;  // at most 4 * 100, exact
    for (int die = 0; die < choice.dice; ++die) {
        sum += die_face(source_.next_fraction(), choice.sides);
    }
    // One single-precision addition, rounded to nearest: the modifier counts once.
    return rounded_to_single(static_cast<float>(sum) + modifier);
}

}  // namespace tarvosian
