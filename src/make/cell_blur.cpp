/*
 * Predicts how a blurred picture of glyph cells changes when one cell's glyph changes, without
 * blurring the whole picture again. The constructor blurs each glyph once into a patch. Because a
 * blur is linear, add_change only needs the new glyph's patch minus the old one's, which
 * fold_difference adds over a box of pixels. The full route, painted followed by gaussian_blur,
 * uses the same sigma and cut, so both give the same picture up to float rounding.
 */
#include "cell_blur.h"

#include "blur.h"
#include "likeness.h"

#include <algorithm>

namespace make {

namespace {

// One row of a patch's difference where the whole row lies within the box.
void add_row(const float *to, const float *from, int n, float *out) {
    for (int u = 0; u < n; ++u) {
        out[u] += to[u] - from[u];
    }
}

// One row folded back at the picture's left and right edges, kept where it
// falls within the box.
void fold_row(const float *to, const float *from, int n, int left, const Box &box, int width,
              float *line) {
    for (int u = 0; u < n; ++u) {
        // In a picture 640 wide, x = -1 folds to 0 and x = 640 to 639. Two values of u can thus
        // land on one pixel, so the line is added to, not assigned.
        const int x = reflect(left + u, width);
        if (x >= box.x0 && x < box.x1) {
            line[x - box.x0] += to[u] - from[u];
        }
    }
}

} // namespace

// Adds to out without clearing it, so the caller sets its starting values. The box must lie within
// the picture: the test for inside relies on that to skip the folding across.
void fold_difference(const float *to, const float *from, Extent patch, int left, int top,
                     const Box &box, Extent picture, float *out) {
    const bool inside = left >= box.x0 && left + patch.width <= box.x1;
    for (int v = 0; v < patch.height; ++v) {
        // Rows fold as columns do: with top = -3, rows v = 2 and v = 3 both land on y = 0.
        const int y = reflect(top + v, picture.height);
        if (y < box.y0 || y >= box.y1) {
            continue;
        }
        float *line = out + at(0, y - box.y0, box.width());
        const std::size_t p = at(0, v, patch.width);
        if (inside) {
            add_row(to + p, from + p, patch.width, line + (left - box.x0));
        } else {
            fold_row(to + p, from + p, patch.width, left, box, picture.width, line);
        }
    }
}

// Expects at most columns * rows cells, as more would be written past the end; pixels of cells not
// given stay 0. With 80 columns, cell 85 is column 5 of row 1.
std::vector<float> painted(const Glyphs &glyphs, std::span<const std::size_t> cells, int columns,
                           int rows) {
    const int cw = glyphs.cell_width();
    const int ch = glyphs.cell_height();
    const int width = columns * cw;
    std::vector<float> shown(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows * ch));
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        const auto picture = glyphs.picture(cells[cell]);
        const int x0 = static_cast<int>(cell % static_cast<std::size_t>(columns)) * cw;
        const int y0 = static_cast<int>(cell / static_cast<std::size_t>(columns)) * ch;
        for (int y = 0; y < ch; ++y) {
            std::copy_n(picture.begin() + y * cw, cw,
                        shown.begin() + static_cast<std::ptrdiff_t>(at(x0, y0 + y, width)));
        }
    }
    return shown;
}

// Keeps a reference to glyphs, which must outlive this object. The kernel has 2 * radius + 1
// weights, so halving its size, rounded down, gives the radius: 13 weights give 6.
CellBlur::CellBlur(const Glyphs &glyphs, int columns, int rows, float sigma)
    : glyphs_(glyphs), columns_(columns), rows_(rows), width_(columns * glyphs.cell_width()),
      height_(rows * glyphs.cell_height()), sigma_(sigma),
      radius_(static_cast<int>(gaussian_kernel(sigma, Likeness::blur_truncate).size() / 2)),
      patch_width_(glyphs.cell_width() + 2 * radius_),
      patch_height_(glyphs.cell_height() + 2 * radius_) {
    // Each glyph blurred on nothing: with radius_ of margin the blur's
    // mirrored edges add nothing to it.
    const int cw = glyphs.cell_width();
    for (std::size_t g = 0; g < glyphs.count(); ++g) {
        std::vector<float> patch(static_cast<std::size_t>(patch_width_ * patch_height_));
        const auto picture = glyphs.picture(g);
        for (int y = 0; y < glyphs.cell_height(); ++y) {
            std::copy_n(picture.begin() + y * cw, cw,
                        patch.begin() +
                            static_cast<std::ptrdiff_t>(at(radius_, y + radius_, patch_width_)));
        }
        const std::vector<float> blurred =
            gaussian_blur(patch, patch_width_, patch_height_, sigma, Likeness::blur_truncate);
        patches_.insert(patches_.end(), blurred.begin(), blurred.end());
    }
}

std::span<const float> CellBlur::patch_of(std::size_t g) const {
    const auto size = static_cast<std::size_t>(patch_width_ * patch_height_);
    return std::span<const float>(patches_).subspan(g * size, size);
}

int CellBlur::left_of(int column) const {
    return column * glyphs_.cell_width() - radius_;
}

int CellBlur::top_of(int row) const {
    return row * glyphs_.cell_height() - radius_;
}

// Clipping is enough, since what folds back lands inside the same box. With cells 8 wide and a
// radius of 3, column 0 spans -3 to 11 and is clipped to [0, 11); pixel -3 folds to 2.
Box CellBlur::reach_of(int column, int row) const {
    const int left = left_of(column);
    const int top = top_of(row);
    return {std::max(0, left), std::min(width_, left + patch_width_), std::max(0, top),
            std::min(height_, top + patch_height_)};
}

std::vector<float> CellBlur::blurred(std::span<const std::size_t> cells) const {
    return blurred_source(painted(glyphs_, cells, columns_, rows_));
}

std::vector<float> CellBlur::blurred_source(std::span<const float> source) const {
    return gaussian_blur(source, width_, height_, sigma_, Likeness::blur_truncate);
}

void CellBlur::add_change(int column, int row, std::size_t from, std::size_t to, const Box &box,
                          float *out) const {
    fold_difference(patch_of(to).data(), patch_of(from).data(), patch(), left_of(column),
                    top_of(row), box, picture(), out);
}

} // namespace make
