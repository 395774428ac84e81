/*
 * Keeps an SSIM map current by adding differences, so that trying one glyph costs only the pixels
 * it can reach. The constructor blurs each glyph once, alone, and start() builds the whole map
 * from a full screen of glyphs. From then on measure() works out one cell's change in scratch
 * buffers, which gain() only reads the total from and change() hands to keep() to be added to the
 * stored fields. start() must therefore come before headroom(), gain() or change(), and the
 * scratch holds just the latest measurement.
 */
#include "ssim_map.h"

#include "blur.h"
#include "likeness.h"

#include <algorithm>
#include <numeric>

namespace make {
namespace {

using Image = std::vector<float>;

constexpr int reach = Likeness::window_reach; // the window's radius

// Both factors are widened before they are multiplied, so the index itself cannot overflow an int.
// Neither x nor y may be negative.
std::size_t at(int x, int y, int width) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
}

} // namespace

// Keeps a reference to glyphs, not a copy: they must outlive the map.
SsimMap::SsimMap(const Glyphs &glyphs, int columns, int rows, float sigma)
    : glyphs_(glyphs), columns_(columns), width_(columns * glyphs.cell_width()),
      height_(rows * glyphs.cell_height()), sigma_(sigma),
      window_(gaussian_kernel(Likeness::window_sigma, Likeness::window_truncate)) {
    const std::vector<float> kernel = gaussian_kernel(sigma, Likeness::blur_truncate);
    // A kernel of 2r + 1 weights reaches r pixels each way: 9 weights give a radius of 4.
    radius_ = static_cast<int>(kernel.size() / 2);
    const int cw = glyphs.cell_width();
    const int ch = glyphs.cell_height();
    // The patch is the cell with the blur's radius on every side: an 8 x 16 cell with radius 4
    // makes a patch of 16 x 24.
    patch_width_ = cw + 2 * radius_;
    patch_height_ = ch + 2 * radius_;
    // Each glyph blurred on nothing: with radius_ of margin the blur's
    // mirrored edges add nothing to it.
    for (std::size_t g = 0; g < glyphs.count(); ++g) {
        // Starts at zero, so the margin around the glyph is black and adds nothing to the blur.
        Image patch(static_cast<std::size_t>(patch_width_ * patch_height_));
        const auto picture = glyphs.picture(g);
        for (int y = 0; y < ch; ++y) {
            std::copy_n(picture.begin() + y * cw, cw,
                        patch.begin() +
                            static_cast<std::ptrdiff_t>(at(radius_, y + radius_, patch_width_)));
        }
        const Image blurred =
            gaussian_blur(patch, patch_width_, patch_height_, sigma, Likeness::blur_truncate);
        // Patches go in glyph order, all of one size, so glyph g starts at g times that size;
        // measure() finds them this way, and windowed_ likewise.
        patches_.insert(patches_.end(), blurred.begin(), blurred.end());
        // The window's mean of it, linear in the picture: the mean's change
        // is the difference of two of these.
        const int ww = patch_width_ + 2 * reach;
        const int wh = patch_height_ + 2 * reach;
        // Widened by reach on each side, since the window spreads the blurred glyph that much
        // further.
        Image wide(static_cast<std::size_t>(ww * wh));
        for (int y = 0; y < patch_height_; ++y) {
            std::copy_n(blurred.begin() + y * patch_width_, patch_width_,
                        wide.begin() + static_cast<std::ptrdiff_t>(at(reach, y + reach, ww)));
        }
        const Image windowed =
            gaussian_blur(wide, ww, wh, Likeness::window_sigma, Likeness::window_truncate);
        windowed_.insert(windowed_.end(), windowed.begin(), windowed.end());
    }
    cells_.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    const auto blur_box = static_cast<std::size_t>(patch_width_ * patch_height_);
    const auto window_box =
        static_cast<std::size_t>((patch_width_ + 2 * reach) * (patch_height_ + 2 * reach));
    // Sized once for a cell whose reach is not cut by the picture's edges, the largest case. A
    // smaller box packs its rows at the front, with its own width as the row length.
    delta_.resize(blur_box);
    square_field_.resize(blur_box);
    product_field_.resize(blur_box);
    square_across_.resize(window_box);
    product_across_.resize(window_box);
    mean_change_.resize(window_box);
    square_change_.resize(window_box);
    product_change_.resize(window_box);
    after_.resize(window_box);
}

// Recomputes everything from nothing, which also drops any rounding built up by earlier changes.
// There must be no more cells than columns x rows, and source must have a tone for each pixel of
// the picture.
void SsimMap::start(std::span<const std::size_t> cells, std::span<const float> source) {
    std::copy(cells.begin(), cells.end(), cells_.begin());
    const int cw = glyphs_.cell_width();
    const int ch = glyphs_.cell_height();
    Image shown(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    for (std::size_t cell = 0; cell < cells_.size(); ++cell) {
        const auto picture = glyphs_.picture(cells_[cell]);
        // Cells count along the rows: with 10 columns of 8 x 16 cells, cell 13 is column 3 of row
        // 1, so its corner is at (24, 16).
        const int x0 = static_cast<int>(cell % static_cast<std::size_t>(columns_)) * cw;
        const int y0 = static_cast<int>(cell / static_cast<std::size_t>(columns_)) * ch;
        for (int y = 0; y < ch; ++y) {
            std::copy_n(picture.begin() + y * cw, cw,
                        shown.begin() + static_cast<std::ptrdiff_t>(at(x0, y0 + y, width_)));
        }
    }
    const auto blur = [&](const Image &v) {
        return gaussian_blur(v, width_, height_, sigma_, Likeness::blur_truncate);
    };
    shown_ = blur(shown);
    source_ = blur(Image(source.begin(), source.end()));
    const auto window = [&](const Image &v) {
        return gaussian_blur(v, width_, height_, Likeness::window_sigma, Likeness::window_truncate);
    };
    Image square(shown_.size());
    Image product(shown_.size());
    Image source_square(shown_.size());
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        square[i] = shown_[i] * shown_[i];
        product[i] = shown_[i] * source_[i];
        source_square[i] = source_[i] * source_[i];
    }
    mean_ = window(shown_);
    square_ = window(square);
    product_ = window(product);
    source_mean_ = window(source_);
    // For now this is the mean of the source's square; the loop below takes off the squared mean
    // to leave the variance, at the counted pixels only.
    source_variance_ = window(source_square);
    // The border of reach pixels stays 0, so sum() can add up the whole map without leaving it
    // out.
    map_.assign(shown_.size(), 0.0F);
    for (int y = reach; y < height_ - reach; ++y) {
        for (int x = reach; x < width_ - reach; ++x) {
            const std::size_t i = at(x, y, width_);
            const float ua = mean_[i];
            const float ub = source_mean_[i];
            source_variance_[i] -= ub * ub;
            // Variance is the mean of the square less the square of the mean: 0 and 2 in equal
            // shares have mean 1 and mean square 2, so variance 1. The covariance follows the same
            // pattern.
            map_[i] =
                ssim_at(ua, ub, square_[i] - ua * ua, source_variance_[i], product_[i] - ua * ub);
        }
    }
}

double SsimMap::sum() const {
    return std::accumulate(map_.begin(), map_.end(), 0.0);
}

long SsimMap::counted() const {
    // Each side is held at 0 by itself: with a reach of 5, a 4 x 4 picture would otherwise give -6
    // x -6 = 36 pixels instead of none.
    return std::max(0L, static_cast<long>(width_ - 2 * reach)) *
           std::max(0L, static_cast<long>(height_ - 2 * reach));
}

// Boxes are half open. With 8-pixel cells, radius 4 and reach 5, column 0 of a wide picture blurs
// over 0..12 and its window covers 5..17. In a picture too small to have counted pixels the window
// box comes out empty or inverted, which the callers must allow for.
SsimMap::Reach SsimMap::reach_of(int column, int row) const {
    const int x = column * glyphs_.cell_width();
    const int y = row * glyphs_.cell_height();
    Reach r{};
    r.blur.x0 = std::max(0, x - radius_);
    r.blur.x1 = std::min(width_, x + glyphs_.cell_width() + radius_);
    r.blur.y0 = std::max(0, y - radius_);
    r.blur.y1 = std::min(height_, y + glyphs_.cell_height() + radius_);
    r.window.x0 = std::max(reach, r.blur.x0 - reach);
    r.window.x1 = std::min(width_ - reach, r.blur.x1 + reach);
    r.window.y0 = std::max(reach, r.blur.y0 - reach);
    r.window.y1 = std::min(height_ - reach, r.blur.y1 + reach);
    return r;
}

// Adds the difference of two patches, whose corner is at (left, top) of
// the picture, to the box [x0, x1) x [y0, y1) of it (out, row by row of the
// box): what falls past the picture's edges folded back in as the blur
// mirrors them, what falls outside the box dropped.
void SsimMap::fold(const float *to, const float *from, int patch_width, int patch_height, int left,
                   int top, const Box &box, float *out) const {
    const int bw = box.x1 - box.x0;
    // When every column of the patch lies in the box, none can need mirroring, as the box is
    // within the picture; the plain loop then does. Rows are still mirrored one by one.
    const bool inside = left >= box.x0 && left + patch_width <= box.x1;
    for (int v = 0; v < patch_height; ++v) {
        const int y = reflect(top + v, height_);
        if (y < box.y0 || y >= box.y1) {
            continue;
        }
        float *line = out + at(0, y - box.y0, bw);
        const std::size_t p = at(0, v, patch_width);
        if (inside) {
            float *at_left = line + (left - box.x0);
            for (int u = 0; u < patch_width; ++u) {
                at_left[u] += to[p + u] - from[p + u];
            }
            continue;
        }
        for (int u = 0; u < patch_width; ++u) {
            const int x = reflect(left + u, width_);
            if (x >= box.x0 && x < box.x1) {
                // Added, not assigned: near an edge a mirrored column or row lands on a pixel that
                // the patch also covers directly. The caller must have zeroed the box first.
                line[x - box.x0] += to[p + u] - from[p + u];
            }
        }
    }
}

// Leaves the stored fields and cells_ alone and writes only scratch, so it can be called for any
// number of trial glyphs.
double SsimMap::measure(int column, int row, std::size_t to) {
    const Reach r = reach_of(column, row);
    const Box &blur = r.blur;
    const Box &window = r.window;
    const int aw = blur.x1 - blur.x0;
    const int ah = blur.y1 - blur.y0;
    const int bw = window.x1 - window.x0;
    const int bh = window.y1 - window.y0;
    const std::size_t from = cells_[static_cast<std::size_t>(row * columns_ + column)];
    const int left = column * glyphs_.cell_width() - radius_;
    const int top = row * glyphs_.cell_height() - radius_;
    // The change's blur, and the window's mean of it (measured once a glyph).
    std::fill_n(delta_.begin(), aw * ah, 0.0F);
    const auto patch = static_cast<std::size_t>(patch_width_ * patch_height_);
    // The blur is linear, so the picture's change is the new glyph's patch less the old one's,
    // with no need to blur again.
    fold(patches_.data() + to * patch, patches_.data() + from * patch, patch_width_, patch_height_,
         left, top, blur, delta_.data());
    // No counted pixel is in reach, so the map gains nothing. This comes after delta_ is filled
    // because keep() still has to add that to shown_.
    if (bw <= 0 || bh <= 0) {
        return 0;
    }
    std::fill_n(mean_change_.begin(), bw * bh, 0.0F);
    const int ww = patch_width_ + 2 * reach;
    const int wh = patch_height_ + 2 * reach;
    const auto windowed = static_cast<std::size_t>(ww * wh);
    fold(windowed_.data() + to * windowed, windowed_.data() + from * windowed, ww, wh, left - reach,
         top - reach, window, mean_change_.data());
    // What it changes of the shown's square and its product with the
    // source, before the window...
    for (int y = 0; y < ah; ++y) {
        const std::size_t i = at(blur.x0, blur.y0 + y, width_);
        const std::size_t j = at(0, y, aw);
        for (int x = 0; x < aw; ++x) {
            const float d = delta_[j + x];
            // (s + d)² - s² = d(2s + d): with s = 3 and d = 2, 25 - 9 = 16 = 2 x (6 + 2). The
            // product's change is simply d times the source, which stays fixed.
            square_field_[j + x] = d * (2 * shown_[i + x] + d);
            product_field_[j + x] = d * source_[i + x];
        }
    }
    // ...the window across, at every row of the blur's reach...
    std::fill_n(square_across_.begin(), ah * bw, 0.0F);
    std::fill_n(product_across_.begin(), ah * bw, 0.0F);
    for (int y = 0; y < ah; ++y) {
        for (int t = -reach; t <= reach; ++t) {
            const float w = window_[static_cast<std::size_t>(t + reach)];
            // Only columns whose neighbour x + t is in the blur's box take part, since the change
            // is zero elsewhere: for a box 10..20 and t = 3, x runs 7..17 before the window's own
            // limits. Counted pixels lie at least reach from the edges, so no mirroring is needed
            // here.
            const int xa = std::max(window.x0, blur.x0 - t);
            const int xb = std::min(window.x1, blur.x1 - t);
            // The pointers are shifted so that x can be the picture's column in all four; xa and
            // xb keep the accesses within their rows.
            float *square = square_across_.data() + at(0, y, bw) - window.x0;
            float *product = product_across_.data() + at(0, y, bw) - window.x0;
            const float *square_from = square_field_.data() + at(0, y, aw) + t - blur.x0;
            const float *product_from = product_field_.data() + at(0, y, aw) + t - blur.x0;
            for (int x = xa; x < xb; ++x) {
                square[x] += w * square_from[x];
                product[x] += w * product_from[x];
            }
        }
    }
    // ...then down, at the pixels counted.
    std::fill_n(square_change_.begin(), bh * bw, 0.0F);
    std::fill_n(product_change_.begin(), bh * bw, 0.0F);
    for (int y = 0; y < bh; ++y) {
        float *square = square_change_.data() + at(0, y, bw);
        float *product = product_change_.data() + at(0, y, bw);
        for (int t = -reach; t <= reach; ++t) {
            // The row of the blur's box that lies t below this one; rows outside the box hold no
            // change and are skipped.
            const int from_y = window.y0 + y + t - blur.y0;
            if (from_y < 0 || from_y >= ah) {
                continue;
            }
            const float w = window_[static_cast<std::size_t>(t + reach)];
            const float *square_from = square_across_.data() + at(0, from_y, bw);
            const float *product_from = product_across_.data() + at(0, from_y, bw);
            for (int x = 0; x < bw; ++x) {
                square[x] += w * square_from[x];
                product[x] += w * product_from[x];
            }
        }
    }
    // The map there after the change, and what it gains.
    double gain = 0;
    for (int y = 0; y < bh; ++y) {
        const std::size_t i = at(window.x0, window.y0 + y, width_);
        const std::size_t j = at(0, y, bw);
        float row_gain = 0;
        for (int x = 0; x < bw; ++x) {
            const float ua = mean_[i + x] + mean_change_[j + x];
            const float ub = source_mean_[i + x];
            // The variance is taken from the new mean and new mean square together, as it does not
            // change linearly. The source's mean and variance are the stored ones.
            const float s = ssim_at(ua, ub, square_[i + x] + square_change_[j + x] - ua * ua,
                                    source_variance_[i + x],
                                    product_[i + x] + product_change_[j + x] - ua * ub);
            after_[j + x] = s;
            row_gain += s - map_[i + x];
        }
        gain += row_gain;
    }
    return gain;
}

// Commits what the last measure() left in scratch. r must be the reach of that same cell, because
// its box widths are the row lengths the scratch was written with.
void SsimMap::keep(const Reach &r) {
    const Box &blur = r.blur;
    const Box &window = r.window;
    const int aw = blur.x1 - blur.x0;
    for (int y = blur.y0; y < blur.y1; ++y) {
        for (int x = blur.x0; x < blur.x1; ++x) {
            shown_[at(x, y, width_)] += delta_[at(x - blur.x0, y - blur.y0, aw)];
        }
    }
    const int bw = window.x1 - window.x0;
    for (int y = window.y0; y < window.y1; ++y) {
        for (int x = window.x0; x < window.x1; ++x) {
            const std::size_t i = at(x, y, width_);
            const std::size_t j = at(x - window.x0, y - window.y0, bw);
            mean_[i] += mean_change_[j];
            square_[i] += square_change_[j];
            product_[i] += product_change_[j];
            map_[i] = after_[j];
        }
    }
}

// Adds up how far each reachable pixel is below 1: four pixels at 0.75 leave room for 1. It reads
// the current map alone, so it costs far less than gain(), and a cell with less room than a gain
// already found cannot beat it.
double SsimMap::headroom(int column, int row) const {
    const Box w = reach_of(column, row).window;
    double room = 0;
    for (int y = w.y0; y < w.y1; ++y) {
        const float *line = map_.data() + at(0, y, width_);
        float row_room = 0;
        for (int x = w.x0; x < w.x1; ++x) {
            row_room += 1 - line[x];
        }
        room += row_room;
    }
    return room;
}

// Not const, because the trial overwrites the scratch; the map itself is unchanged.
double SsimMap::gain(int column, int row, std::size_t to) {
    if (cells_[static_cast<std::size_t>(row * columns_ + column)] == to) {
        return 0;
    }
    return measure(column, row, to);
}

void SsimMap::change(int column, int row, std::size_t to) {
    std::size_t &cell = cells_[static_cast<std::size_t>(row * columns_ + column)];
    if (cell == to) {
        return;
    }
    // Measured again even if gain() was just asked, since the scratch may hold another cell or
    // glyph. The cell is updated last: measure() reads the old glyph from it, and would find no
    // difference if it already held the new one.
    measure(column, row, to);
    keep(reach_of(column, row));
    cell = to;
}

} // namespace make
