/*
 * Maps palette colours to SGR parameters through their ANSI index.
 */
#include "console/vt/colors.hpp"

namespace tarvosian {

int sgr_foreground(int pc_color) {
    // The mask drops blink: 20 gives 31, as 4 does.
    const int ansi = ansi_color_index(pc_color & 15);
    return ansi < 8 ? 30 + ansi : 90 + ansi - 8;
}

int sgr_background(int pc_color) {
    const int ansi = ansi_color_index(pc_color & 15);
    // Bright 12 has ANSI index 9, hence 101.
    return ansi < 8 ? 40 + ansi : 100 + ansi - 8;
}

}  // namespace tarvosian
