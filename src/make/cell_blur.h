// How one cell's glyph lands on the picture blurred by a Gaussian of sigma:
// each glyph blurred alone once, so that a cell's change of glyph is the
// difference of two such patches, folded back at the picture's edges as the
// blur mirrors them. The maps the refiner keeps (ssim_map.h, error_map.h)
// measure a change on these pixels alone.
#pragma once

#include "glyphs.h"

#include <span>
#include <vector>

namespace make {

// [x0, x1) x [y0, y1) of a picture.
struct Box {
    int x0, x1, y0, y1;
    [[nodiscard]] int width() const { return x1 - x0; }
    [[nodiscard]] int height() const { return y1 - y0; }
    [[nodiscard]] bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Index of (x, y) in a picture width pixels wide, row by row.
inline std::size_t at(int x, int y, int width) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
}

// A picture's pixels and size, for the fold below.
struct Extent {
    int width;
    int height;
};

// Adds the difference of two patches of the given size, whose corner is at
// (left, top) of a picture of that extent, to box of it (out, row by row
// of the box): what falls past the picture's edges folded back in as the
// blur mirrors them, what falls outside the box dropped.
void fold_difference(const float *to, const float *from, Extent patch, int left, int top,
                     const Box &box, Extent picture, float *out);

// The glyphs' tones painted cell by cell (one glyph a cell, row by row).
std::vector<float> painted(const Glyphs &glyphs, std::span<const std::size_t> cells, int columns,
                           int rows);

class CellBlur {
  public:
    CellBlur(const Glyphs &glyphs, int columns, int rows, float sigma);

    [[nodiscard]] Extent picture() const { return {width_, height_}; }
    [[nodiscard]] Extent patch() const { return {patch_width_, patch_height_}; }
    [[nodiscard]] std::size_t glyph_count() const { return glyphs_.count(); }
    // Glyph g blurred alone, with a margin all round as wide as the blur reaches.
    [[nodiscard]] std::span<const float> patch_of(std::size_t g) const;
    // Where the patch of the cell at (column, row) has its corner.
    [[nodiscard]] int left_of(int column) const;
    [[nodiscard]] int top_of(int row) const;
    // The pixels a change at (column, row) reaches, within the picture.
    [[nodiscard]] Box reach_of(int column, int row) const;

    // The cells' picture, blurred.
    [[nodiscard]] std::vector<float> blurred(std::span<const std::size_t> cells) const;
    // A picture of the same size blurred as the cells are.
    [[nodiscard]] std::vector<float> blurred_source(std::span<const float> source) const;
    // Adds what changing the glyph at (column, row) from `from` to `to` does
    // to the blurred picture, over box (out, row by row of it).
    void add_change(int column, int row, std::size_t from, std::size_t to, const Box &box,
                    float *out) const;

  private:
    const Glyphs &glyphs_;
    int columns_;
    int rows_;
    int width_;
    int height_;
    float sigma_;
    int radius_;
    int patch_width_;
    int patch_height_;
    std::vector<float> patches_;
};

} // namespace make
