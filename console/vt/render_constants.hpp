#pragma once
// The renderer's fixed numbers, each with its reason. Everything else it
// decides by pricing: the alternatives are emitted into scratch bytes and the
// shortest is sent.

#include "console/screen.hpp"

namespace tarvosian::render_constants {

// Blanks in a row that part two texts. A text's own blanks are at most two
// in a row (a label and its number: "ROLL 2d6:  9", "Modifier:  1"), and a
// reader must hear a text whole, so a text with a changed cell is sent whole;
// three blanks or more stand between texts of their own (the modifier line
// and the credit line on one row), which are sent only where they change.
inline constexpr int BlanksBetweenTexts = 3;

// What the terminal shows where it is not known: no wanted cell looks like it.
inline constexpr Cell UnknownCell{'\0', 0xff, 0xff, 0xff};

// No display shows more cells than this (an 8K screen in a font of 4 x 8
// pixels is 1920 x 540). Where a terminal reports more, the cells beyond are
// not painted, so that no frame takes more than a few megabytes and
// milliseconds whatever size the terminal reports.
inline constexpr int MostRowsPainted = 1000;
inline constexpr int MostColumnsPainted = 2000;

}  // namespace tarvosian::render_constants
