#pragma once
#include "dice/catalogue.hpp"
#include "dice/random_source.hpp"

namespace tarvosian {

// The face one fraction of the random source gives on a die of `sides` sides:
// floor(fraction * sides) + 1, with the product formed exactly.
int die_face(float fraction, int sides);

// Owns the run's one random source; each roll advances it once per die.
class RollEvaluator {
public:
    float roll_total(const RollChoice& choice, float modifier);

private:
    RandomSource source_;
};

}  // namespace tarvosian
