/*
 * Checks the dice arithmetic in two steps: die_face against a double-precision floor for the 2^24
 * states of a draw, then roll_total against fixed totals. A RollEvaluator moves on through its
 * draws from call to call, so first-roll totals need a new evaluator for each choice, while a run
 * of rolls shares one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "dice/catalogue.hpp"
#include "dice/roll_evaluator.hpp"

namespace tarvosian {
namespace {

const int SideCounts[] = {3, 4, 6, 10, 15, 20, 50, 100};

TEST(DieFace, EveryStateOnEveryDie) {
    for (const int sides : SideCounts) {
        for (std::uint32_t k = 0; k < (1u << 24); ++k) {
            const float fraction = static_cast<float>(k) / 16777216.0f;
            // In double, both the fraction and its product with the sides
            // (below 2^31) are exact.
            const int expected = static_cast<int>(std::floor(static_cast<double>(fraction) * sides)) + 1;
            const int face = die_face(fraction, sides);
            if (face != expected) {
                FAIL() << "k " << k << " sides " << sides << ": " << face << " instead of " << expected;
            }
        }
        EXPECT_EQ(die_face(0.0f, sides), 1);
        // The largest state must stop at the face sides; a product rounded up to sides would give
        // sides + 1.
        EXPECT_EQ(die_face(16777215.0f / 16777216.0f, sides), sides);
    }
}

// 13981013 * 6 is 83886078, 2 short of 5 * 2^24. Floats just below 5 lie 8 / 2^24 apart, so
// rounding the product would give floor 5 and face 6.
TEST(DieFace, ProductJustBelowAWholeNumberIsNotRoundedUp) {
    // 13981013 * 6 / 2^24 is just below 5; a single-precision product is 5.0.
    EXPECT_EQ(die_face(13981013.0f / 16777216.0f, 6), 5);
}

TEST(RollTotal, FirstRollOfARunForEveryChoice) {
    const int expected[4][8] = {
        {3, 3, 5, 8, 11, 15, 36, 71},
        {5, 6, 9, 14, 20, 26, 63, 125},
        {7, 9, 13, 20, 29, 38, 92, 183},
        {8, 11, 15, 23, 34, 44, 107, 212},
    };
    for (const RollChoice& choice : RollCatalogue) {
        RollEvaluator fresh;
        // Rows are dice counts and columns side counts: choice 11 has 2 dice and (11 - 1) % 8 = 2,
        // so its total is 9.
        EXPECT_EQ(fresh.roll_total(choice, 0.0f), static_cast<float>(expected[choice.dice - 1][(choice.index - 1) % 8]))
            << choice.dice_text;
    }
}

struct Roll {
    CommandIndex command;
    float modifier;
    float total;
};

TEST(RollTotal, SequencesContinueTheDrawsAndAddTheModifierOnce) {
    const std::vector<std::vector<Roll>> runs = {
        {{3, 0.0f, 5.0f}, {11, 0.0f, 8.0f}},        // 1d6, then 2d6 from draws 2 and 3
        {{6, 2.0f, 17.0f}},                         // 1d20 after "+" twice
        {{1, -3.0f, 0.0f}},                         // 1d3 after "-" three times
        {{25, 2.0f, 10.0f}},                        // 4d3: 8 + 2, not 8 + 4 x 2
        {{25, 0.0f, 8.0f}, {19, -100.0f, -92.0f}},  // 3d6 from draws 5 to 7: 2 + 5 + 1
    };
    for (const auto& run : runs) {
        RollEvaluator evaluator;
        for (const Roll& roll : run) {
            EXPECT_EQ(evaluator.roll_total(roll_choice(roll.command), roll.modifier), roll.total)
                << roll_choice(roll.command).dice_text << " with " << roll.modifier;
        }
    }
}

// Floats are 2 apart from 2^24 on, so the exact sum 16777221 lies midway between 16777220 and
// 16777222.
TEST(RollTotal, ModifierBeyondTwoToTheTwentyFourIsRoundedOnce) {
    RollEvaluator evaluator;
    // 16777216 + 5 rounds to nearest even: 16777220.
    EXPECT_EQ(evaluator.roll_total(roll_choice(3), 16777216.0f), 16777220.0f);
}

}  // namespace
}  // namespace tarvosian
