#pragma once
// A terminal window's screenshot (a PPM from ImageMagick's import), read
// cell by cell: whether the characters of a model are drawn, and whether its
// blank cells are black.

#include <optional>
#include <string>

#include "console/screen.hpp"

namespace tarvosian::test_support {

// A screenshot as 8-bit RGB.
struct Image {
    int width = 0;
    int height = 0;
    std::string pixels;
    struct Rgb {
        int r, g, b;
    };
    Rgb at(int x, int y) const;
};

// Reads a binary PPM (P6, maximum 255).
std::optional<Image> parse_ppm(const std::string& data);

// Where the 80 x 25 cells of the screen lie in the image.
struct CellPixels {
    int x0, y0, width, height;
    // Pixel (x, y) of the cell at `row`, `column`, counted from the cell's top left.
    Image::Rgb at(const Image& image, int row, int column, int x, int y) const {
        return image.at(x0 + (column - 1) * width + x, y0 + (row - 1) * height + y);
    }
};

// The cells of a window that is 80 x 25 cells inside a border of `border`
// pixels; none when the image is not that.
std::optional<CellPixels> cell_size(const Image& image, int border);

// Every cell with a character of the model shows one (at least two colours).
bool shows_all_characters(const Image& image, const CellPixels& cells, const ScreenModel& model);

// The blank cells of the model with a pixel that is not black in the
// screenshot, counted and the first described; "" when there is none.
std::string blanks_not_black(const Image& image, const CellPixels& cells, const ScreenModel& model);

}  // namespace tarvosian::test_support
