/*
 * Checks the key lookup and the dice entries against rules worked out again here. Positions in the
 * key table count from 1 and 0 means no command, so the result of a lookup also serves as the
 * index of a roll, up to RollCommandCount.
 */
#include <gtest/gtest.h>

#include <string>

#include "dice/catalogue.hpp"

namespace tarvosian {
namespace {

struct Lookup {
    int key;
    CommandIndex expected;
};

TEST(FindCommand, GivesThePositionInTheKeyTableOrZero) {
    // On a US keyboard '<', '?', '_' and '=' share keys with ',', '/', '-' and '+', yet they must
    // give 0. The bare 8 is the backspace code, not the character '8'.
    const Lookup cases[] = {
        {'E', 11}, {'e', 0},  {'1', 1},  {'8', 8},  {',', 32}, {'/', 33}, {'-', 34}, {'+', 35}, {'Q', 9},
        {'I', 16}, {'A', 17}, {'K', 24}, {'Z', 25}, {'M', 31}, {'9', 0},  {'0', 0},  {'.', 0},  {'<', 0},
        {'?', 0},  {'=', 0},  {'_', 0},  {' ', 0},  {'\r', 0}, {27, 0},   {0, 0},    {'\t', 0}, {8, 0},
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(find_command(static_cast<unsigned char>(key)), expected) << "key code " << key;
    }
    for (int key = 128; key <= 255; ++key) {
        EXPECT_EQ(find_command(static_cast<unsigned char>(key)), 0) << "key code " << key;
    }
}

TEST(RollChoice, TwoDiceOfSixSidesForE) {
    const RollChoice& choice = roll_choice(find_command('E'));
    EXPECT_EQ(choice.dice, 2);
    EXPECT_EQ(choice.sides, 6);
    EXPECT_EQ(choice.menu_text, "[E] - Roll");
    EXPECT_EQ(choice.dice_text, "2d6");
    EXPECT_EQ(choice.result_label, "ROLL 2d6: ");
}

TEST(RollCatalogue, EveryEntryFollowsTheRules) {
    // Index 11 gives 10 / 8 + 1 = 2 dice and side_counts[10 % 8] = 6, hence 2d6.
    const int side_counts[] = {3, 4, 6, 10, 15, 20, 50, 100};
    for (int index = 1; index <= RollCommandCount; ++index) {
        SCOPED_TRACE("index " + std::to_string(index));
        const RollChoice& choice = roll_choice(index);
        // Compares addresses: roll_choice must return the catalogue's own entry, not a copy.
        EXPECT_EQ(&choice, &RollCatalogue[static_cast<std::size_t>(index - 1)]);
        EXPECT_EQ(choice.index, index);
        EXPECT_EQ(choice.key, KeyTable[static_cast<std::size_t>(index - 1)]);
        EXPECT_EQ(find_command(static_cast<unsigned char>(choice.key)), index);
        EXPECT_EQ(choice.dice, (index - 1) / 8 + 1);
        EXPECT_EQ(choice.sides, side_counts[(index - 1) % 8]);
        const std::string dice_text = std::to_string(choice.dice) + "d" + std::to_string(choice.sides);
        EXPECT_EQ(choice.menu_text, std::string("[") + choice.key + "] - Roll");
        EXPECT_EQ(choice.dice_text, dice_text);
        EXPECT_EQ(choice.result_label, "ROLL " + dice_text + ": ");
        // The total starts right behind a 12-character label and never covers
        // more than the closing blank of a shorter one.
        const int label_end = 32 + static_cast<int>(choice.result_label.size()) - 1;
        // For 2d100 the label ends at column 43 and the total starts at 44; for 2d10 it ends at
        // 42, where the total covers its blank.
        EXPECT_EQ(choice.value_column, choice.sides == 100 ? label_end + 1 : 42);
    }
}

TEST(KeyTable, HoldsThirtyFiveDifferentCharacters) {
    ASSERT_EQ(KeyTable.size(), 35u);
    for (std::size_t i = 0; i < KeyTable.size(); ++i) {
        // find returns the first match, so a repeated character would give a smaller position than
        // i.
        EXPECT_EQ(KeyTable.find(KeyTable[i]), i) << KeyTable[i];
        EXPECT_FALSE(KeyTable[i] >= 'a' && KeyTable[i] <= 'z');
    }
}

}  // namespace
}  // namespace tarvosian
