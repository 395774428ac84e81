/*
 * Averages the source's tones over each cell and gives it, of five shades, the one whose glyph's
 * mean tone lies nearest, judging each cell alone and without regard to the shapes inside it.
 */
#include "shading.h"

#include "cell_blur.h"

#include <array>
#include <cmath>

namespace make {
namespace {

constexpr std::array<unsigned char, 5> shades = {0x20, 0xB0, 0xB1, 0xB2, 0xDB};

double cell_mean(std::span<const float> target, int width, int x0, int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            sum += target[at(x, y, width)];
        }
    }
    return sum / (w * h);
}

} // namespace

std::vector<std::size_t> naive_shading(const Glyphs &glyphs, std::span<const float> target,
                                       int columns, int rows) {
    const int cw = glyphs.cell_width();
    const int ch = glyphs.cell_height();
    std::vector<std::size_t> cells;
    cells.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const double m = cell_mean(target, columns * cw, c * cw, r * ch, cw, ch);
            std::size_t best = glyphs.index_of(shades[0]);
            for (const unsigned char b : shades) {
                const std::size_t g = glyphs.index_of(b);
                // Only a strictly nearer shade replaces the best, so a tie keeps the one earlier
                // in the list: between means of 0 and 60, a cell of 30 takes the first.
                if (std::fabs(glyphs.mean()[g] - m) < std::fabs(glyphs.mean()[best] - m)) {
                    best = g;
                }
            }
            cells.push_back(best);
        }
    }
    return cells;
}

} // namespace make
