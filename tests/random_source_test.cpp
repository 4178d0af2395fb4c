/*
 * Pins the number sequence of RandomSource: its first draws, its independence from other sources,
 * and its full cycle of 2^24 states. Each fraction is a 24-bit state divided by 16777216, so the
 * tests turn fractions back into states to compare and count them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dice/random_source.hpp"

namespace tarvosian {
namespace {

// Exact, with nothing lost to the cast: a float holds any 24-bit integer, and scaling by a power
// of two keeps its digits. 0.01953125 gives 327680.
std::uint32_t state_of(float fraction) { return static_cast<std::uint32_t>(fraction * 16777216.0f); }

TEST(RandomSource, FirstEightDrawsOfARun) {
    const std::uint32_t states[] = {11837123, 8949370, 9722709, 4858052, 5065847, 12997982, 235177, 12762824};
    RandomSource source;
    for (const std::uint32_t state : states) {
        const float fraction = source.next_fraction();
        EXPECT_EQ(fraction, static_cast<float>(state) / 16777216.0f);
        EXPECT_EQ(state_of(fraction), state);
    }
}

TEST(RandomSource, EverySourceStartsTheSameSequence) {
    RandomSource first;
    // Moves the first source on; if the two shared state, the second would start at 8949370.
    first.next_fraction();
    RandomSource second;
    EXPECT_EQ(second.next_fraction(), 11837123.0f / 16777216.0f);
}

// Walks one whole period: every state once, then the start again.
TEST(RandomSource, FullPeriodWithoutRepeats) {
    RandomSource source;
    std::vector<bool> seen(1u << 24, false);
    for (std::uint32_t draw = 1; draw <= (1u << 24); ++draw) {
        const float fraction = source.next_fraction();
        ASSERT_GE(fraction, 0.0f);
        // Also keeps the index into seen in range, as ASSERT ends the test on failure.
        ASSERT_LT(fraction, 1.0f);
        const std::uint32_t state = state_of(fraction);
        ASSERT_FALSE(seen[state]) << "state " << state << " again at draw " << draw;
        seen[state] = true;
        if (draw == 6488064) {
            EXPECT_EQ(fraction, 0.0f);
        } else if (draw == 11529709) {
            EXPECT_EQ(fraction, 16777215.0f / 16777216.0f);
        } else if (draw == 16777216) {
            EXPECT_EQ(fraction, 0.01953125f);
        }
    }
    EXPECT_EQ(source.next_fraction(), 11837123.0f / 16777216.0f);  // draw 16777217
}

}  // namespace
}  // namespace tarvosian
