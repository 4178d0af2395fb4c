#pragma once
// The program's colour numbers are the PC text palette (1 blue, 4 red, 6 brown,
// 8..15 the bright ones); ANSI orders red and blue the other way round.

namespace tarvosian {

// ANSI colour index 0..15 of a PC palette colour 0..15.
constexpr int ansi_color_index(int pc_color) {
    constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return ansi_of_pc[pc_color & 7] + (pc_color & 8);
}

// SGR parameter of a foreground 0..15 (30..37, 90..97) and of a background
// 0..15 (40..47, 100..107). Foregrounds 16..31 blink; the blink is separate.
int sgr_foreground(int pc_color);
int sgr_background(int pc_color);

}  // namespace tarvosian
