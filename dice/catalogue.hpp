#pragma once
// The two fixed tables that give the program its commands: the key table, whose
// positions are the command indices, and the 32 roll choices.

#include <array>
#include <string_view>

namespace tarvosian {

// 1-based position of a key in KeyTable; 0 for a key that is not in it.
// 1..32 roll, 33 quits, 34 lowers and 35 raises the modifier.
using CommandIndex = int;

inline constexpr CommandIndex QuitCommand = 33;
inline constexpr CommandIndex LowerCommand = 34;
inline constexpr CommandIndex RaiseCommand = 35;
inline constexpr int RollCommandCount = 32;

inline constexpr std::string_view KeyTable = "12345678QWERTYUIASDFGHJKZXCVBNM,/-+";

struct RollChoice {
    int index;                      // 1..32, the command index that selects it
    char key;                       // KeyTable[index - 1]
    int dice;                       // 1..4
    int sides;                      // 3, 4, 6, 10, 15, 20, 50 or 100
    std::string_view menu_text;     // "[E] - Roll"
    std::string_view dice_text;     // "2d6"
    std::string_view result_label;  // "ROLL 2d6: "
    int value_column;               // where the result line's total begins
};

// The 100-sided labels are 12 characters wide (columns 32..43), so their totals
// start at column 44, just behind the label, and never cover part of it.
// One entry a line, in columns.
// clang-format off
inline constexpr std::array<RollChoice, RollCommandCount> RollCatalogue{{
    { 1, '1', 1,   3, "[1] - Roll", "1d3",   "ROLL 1d3: ",   42},
    { 2, '2', 1,   4, "[2] - Roll", "1d4",   "ROLL 1d4: ",   42},
    { 3, '3', 1,   6, "[3] - Roll", "1d6",   "ROLL 1d6: ",   42},
    { 4, '4', 1,  10, "[4] - Roll", "1d10",  "ROLL 1d10: ",  42},
    { 5, '5', 1,  15, "[5] - Roll", "1d15",  "ROLL 1d15: ",  42},
    { 6, '6', 1,  20, "[6] - Roll", "1d20",  "ROLL 1d20: ",  42},
    { 7, '7', 1,  50, "[7] - Roll", "1d50",  "ROLL 1d50: ",  42},
    { 8, '8', 1, 100, "[8] - Roll", "1d100", "ROLL 1d100: ", 44},
    { 9, 'Q', 2,   3, "[Q] - Roll", "2d3",   "ROLL 2d3: ",   42},
    {10, 'W', 2,   4, "[W] - Roll", "2d4",   "ROLL 2d4: ",   42},
    {11, 'E', 2,   6, "[E] - Roll", "2d6",   "ROLL 2d6: ",   42},
    {12, 'R', 2,  10, "[R] - Roll", "2d10",  "ROLL 2d10: ",  42},
    {13, 'T', 2,  15, "[T] - Roll", "2d15",  "ROLL 2d15: ",  42},
    {14, 'Y', 2,  20, "[Y] - Roll", "2d20",  "ROLL 2d20: ",  42},
    {15, 'U', 2,  50, "[U] - Roll", "2d50",  "ROLL 2d50: ",  42},
    {16, 'I', 2, 100, "[I] - Roll", "2d100", "ROLL 2d100: ", 44},
    {17, 'A', 3,   3, "[A] - Roll", "3d3",   "ROLL 3d3: ",   42},
    {18, 'S', 3,   4, "[S] - Roll", "3d4",   "ROLL 3d4: ",   42},
    {19, 'D', 3,   6, "[D] - Roll", "3d6",   "ROLL 3d6: ",   42},
    {20, 'F', 3,  10, "[F] - Roll", "3d10",  "ROLL 3d10: ",  42},
    {21, 'G', 3,  15, "[G] - Roll", "3d15",  "ROLL 3d15: ",  42},
    {22, 'H', 3,  20, "[H] - Roll", "3d20",  "ROLL 3d20: ",  42},
    {23, 'J', 3,  50, "[J] - Roll", "3d50",  "ROLL 3d50: ",  42},
    {24, 'K', 3, 100, "[K] - Roll", "3d100", "ROLL 3d100: ", 44},
    {25, 'Z', 4,   3, "[Z] - Roll", "4d3",   "ROLL 4d3: ",   42},
    {26, 'X', 4,   4, "[X] - Roll", "4d4",   "ROLL 4d4: ",   42},
    {27, 'C', 4,   6, "[C] - Roll", "4d6",   "ROLL 4d6: ",   42},
    {28, 'V', 4,  10, "[V] - Roll", "4d10",  "ROLL 4d10: ",  42},
    {29, 'B', 4,  15, "[B] - Roll", "4d15",  "ROLL 4d15: ",  42},
    {30, 'N', 4,  20, "[N] - Roll", "4d20",  "ROLL 4d20: ",  42},
    {31, 'M', 4,  50, "[M] - Roll", "4d50",  "ROLL 4d50: ",  42},
    {32, ',', 4, 100, "[,] - Roll", "4d100", "ROLL 4d100: ", 44},
}};
// clang-format on

// Compares codes exactly: no case folding, the caller upper-cases first.
constexpr CommandIndex find_command(unsigned char key) {
    const auto position = KeyTable.find(static_cast<char>(key));
    return position == std::string_view::npos ? 0 : static_cast<CommandIndex>(position) + 1;
}

// For the roll commands 1..32 only.
constexpr const RollChoice& roll_choice(CommandIndex index) {
    return RollCatalogue[static_cast<std::size_t>(index - 1)];
}

}  // namespace tarvosian
