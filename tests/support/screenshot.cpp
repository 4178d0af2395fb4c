/*
 * Checks a window's screenshot against a screen model, cell by cell. parse_ppm turns the file's
 * bytes into an Image, cell_size divides what lies inside the border into the grid, and the two
 * checks walk that grid with rows and columns counted from 1. Neither check compares glyphs or
 * exact colours: one counts the different colours where a character belongs, the other looks for a
 * pixel that is not black where a blank belongs.
 */
#include "tests/support/screenshot.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace tarvosian::test_support {

namespace {

// Leaves a little room for near-black: (16, 0, 9) is black, (17, 0, 0) is not.
bool is_black(Image::Rgb pixel) { return pixel.r <= 16 && pixel.g <= 16 && pixel.b <= 16; }

// The number of different colours in a cell: a drawn character shows at least two.
int colours_in_cell(const Image& image, const CellPixels& cells, int row, int column) {
    std::vector<int> seen;
    for (int y = 0; y < cells.height; ++y) {
        for (int x = 0; x < cells.width; ++x) {
            const Image::Rgb p = cells.at(image, row, column, x, y);
            // One int for each colour makes the search a plain comparison: (170, 85, 0) becomes
            // 0xAA5500.
            const int packed = (p.r << 16) | (p.g << 8) | p.b;
            if (std::find(seen.begin(), seen.end(), packed) == seen.end()) seen.push_back(packed);
        }
    }
    return static_cast<int>(seen.size());
}

}  // namespace

Image::Rgb Image::at(int x, int y) const {
    // Three bytes a pixel, row after row: in an image 640 wide, pixel (2, 1) starts at 3 * (640 +
    // 2) = 1926. Nothing is checked here, so x and y must lie inside the image.
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x);
    return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
            static_cast<unsigned char>(pixels[i + 2])};
}

std::optional<Image> parse_ppm(const std::string& data) {
    std::size_t position = 0;
    // Gives the next word of the header, past blanks and # comments. At the end of the data it
    // gives an empty string, which fails the comparisons below and which atoi turns into 0, so a
    // cut-off header is refused.
    auto token = [&]() -> std::string {
        while (position < data.size()) {
            if (data[position] == '#') {
                while (position < data.size() && data[position] != '\n') ++position;
            } else if (std::isspace(static_cast<unsigned char>(data[position])) != 0) {
                ++position;
            } else {
                break;
            }
        }
        const std::size_t start = position;
        while (position < data.size() && std::isspace(static_cast<unsigned char>(data[position])) == 0) ++position;
        return data.substr(start, position - start);
    };
    if (token() != "P6") return std::nullopt;
    Image image;
    image.width = std::atoi(token().c_str());
    image.height = std::atoi(token().c_str());
    if (token() != "255" || image.width <= 0 || image.height <= 0) return std::nullopt;
    // Only one is skipped, because the first pixel bytes may themselves have the values of blanks.
    ++position;  // the one blank after the header
    const std::size_t size = 3 * static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (data.size() < position + size) return std::nullopt;
    image.pixels = data.substr(position, size);
    return image;
}

std::optional<CellPixels> cell_size(const Image& image, int border) {
    const int width = image.width - 2 * border;
    const int height = image.height - 2 * border;
    // The inside must divide evenly: with a border of 2, an image of 644 x 404 gives cells of 8 x
    // 16, while a width of 645 is refused.
    if (width <= 0 || height <= 0 || width % ScreenColumns != 0 || height % ScreenRows != 0) return std::nullopt;
    return CellPixels{border, border, width / ScreenColumns, height / ScreenRows};
}

bool shows_all_characters(const Image& image, const CellPixels& cells, const ScreenModel& model) {
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            if (model.cell(row, column).character != ' ' && colours_in_cell(image, cells, row, column) < 2) {
                return false;
            }
        }
    }
    return true;
}

std::string blanks_not_black(const Image& image, const CellPixels& cells, const ScreenModel& model) {
    int count = 0;
    std::string first;
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            if (model.cell(row, column).character != ' ') continue;
            std::optional<Image::Rgb> stray;
            // Both loops end at the first stray pixel, so a cell is counted once however many it
            // has.
            for (int y = 0; y < cells.height && !stray; ++y) {
                for (int x = 0; x < cells.width && !stray; ++x) {
                    const Image::Rgb p = cells.at(image, row, column, x, y);
                    if (!is_black(p)) stray = p;
                }
            }
            if (!stray) continue;
            if (count++ == 0) {
                first = "row " + std::to_string(row) + " column " + std::to_string(column) + " shows (" +
                        std::to_string(stray->r) + "," + std::to_string(stray->g) + "," + std::to_string(stray->b) +
                        ")";
            }
        }
    }
    return count == 0 ? std::string() : std::to_string(count) + " blank cells are not black; " + first;
}

}  // namespace tarvosian::test_support
