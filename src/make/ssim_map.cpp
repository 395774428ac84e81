/*
 * Keeps a blurred picture of glyphs, its window's sums with the blurred source and the SSIM at
 * each pixel, so that a change of one cell is valued from the pixels it reaches and not the whole
 * picture. start() must come first, as it fills all of these. gain() then works a change out in
 * scratch buffers and leaves the picture as it was, while change() works it out and adds it in.
 * Both go through measure(), which blurs the change, windows its mean, square and product, and
 * derives the new map from them.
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

// The box a patch's change can touch once the window has spread it: with a radius of 5, 12x20
// becomes 22x30.
Extent widened(Extent e) {
    return {e.width + 2 * reach, e.height + 2 * reach};
}

std::size_t area(Extent e) {
    return static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.height);
}

Image window_of(std::span<const float> v, Extent e) {
    return gaussian_blur(v, e.width, e.height, Likeness::window_sigma, Likeness::window_truncate);
}

} // namespace

SsimMap::SsimMap(const Glyphs &glyphs, int columns, int rows, float sigma)
    : blur_(glyphs, columns, rows, sigma), columns_(columns), width_(blur_.picture().width),
      height_(blur_.picture().height),
      window_(gaussian_kernel(Likeness::window_sigma, Likeness::window_truncate)),
      cells_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)) {
    make_windowed_patches();
    // Scratch for one cell's change, allocated once and reused by each measure(). A box clipped by
    // the picture's edge is packed from the front at its own width, not the patch's.
    const std::size_t blur_box = area(blur_.patch());
    const std::size_t window_box = area(widened(blur_.patch()));
    for (std::vector<float> *v : {&delta_, &square_field_, &product_field_}) {
        v->resize(blur_box);
    }
    for (std::vector<float> *v : {&square_across_, &product_across_, &mean_change_, &square_change_,
                                  &product_change_, &after_}) {
        v->resize(window_box);
    }
}

// The window's mean of each glyph's blur, linear in the picture: the mean's
// change is the difference of two of these.
void SsimMap::make_windowed_patches() {
    const Extent patch = blur_.patch();
    const Extent wide = widened(patch);
    for (std::size_t g = 0; g < blur_.glyph_count(); ++g) {
        const auto blurred = blur_.patch_of(g);
        Image padded(area(wide));
        // The blur goes in the middle of a zeroed box, with the window's radius free on each side
        // for what the window spreads outwards.
        for (int y = 0; y < patch.height; ++y) {
            std::copy_n(blurred.begin() + y * patch.width, patch.width,
                        padded.begin() +
                            static_cast<std::ptrdiff_t>(at(reach, y + reach, wide.width)));
        }
        const Image windowed = window_of(padded, wide);
        // The patches lie end to end, so glyph g starts at g * area(wide); blur_change() finds
        // them that way.
        windowed_.insert(windowed_.end(), windowed.begin(), windowed.end());
    }
}

// cells may hold no more than columns x rows glyphs, as cells_ keeps its size. Calling it again
// measures everything afresh.
void SsimMap::start(std::span<const std::size_t> cells, std::span<const float> source) {
    std::copy(cells.begin(), cells.end(), cells_.begin());
    shown_ = blur_.blurred(cells_);
    source_ = blur_.blurred_source(source);
    measure_map();
}

// The window's sums over the whole picture, and the map from them.
void SsimMap::measure_map() {
    const Extent e = blur_.picture();
    Image square(shown_.size());
    Image product(shown_.size());
    Image source_square(shown_.size());
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        square[i] = shown_[i] * shown_[i];
        product[i] = shown_[i] * source_[i];
        source_square[i] = source_[i] * source_[i];
    }
    mean_ = window_of(shown_, e);
    square_ = window_of(square, e);
    product_ = window_of(product, e);
    source_mean_ = window_of(source_, e);
    source_variance_ = window_of(source_square, e);
    // Pixels nearer the edge than the window's radius stay 0 and are not counted, since the window
    // there would reach past the picture.
    map_.assign(shown_.size(), 0.0F);
    for (int y = reach; y < height_ - reach; ++y) {
        for (int x = reach; x < width_ - reach; ++x) {
            const std::size_t i = at(x, y, width_);
            const float ua = mean_[i];
            const float ub = source_mean_[i];
            // The source does not change between starts, so its variance is settled here once.
            // square_ and product_ stay plain windowed sums: a change can simply be added to
            // those, and the variance and covariance are taken from them with the mean of the
            // moment.
            source_variance_[i] -= ub * ub;
            map_[i] =
                ssim_at(ua, ub, square_[i] - ua * ua, source_variance_[i], product_[i] - ua * ub);
        }
    }
}

double SsimMap::sum() const {
    return std::accumulate(map_.begin(), map_.end(), 0.0);
}

// The pixels sum() runs over, for making a mean of it: 100x60 with a radius of 5 gives 90 x 50 =
// 4500. A picture too small for the window gives 0.
long SsimMap::counted() const {
    return std::max(0L, static_cast<long>(width_ - 2 * reach)) *
           std::max(0L, static_cast<long>(height_ - 2 * reach));
}

// The window's box is the blur's, grown by the radius and clipped to the counted pixels. With a
// radius of 5 and a picture 100 wide, a blur over columns 0 to 20 (the end excluded) gives a
// window over 5 to 25. It can be empty in a small picture.
SsimMap::Reach SsimMap::reach_of(int column, int row) const {
    Reach r{};
    r.blur = blur_.reach_of(column, row);
    r.window.x0 = std::max(reach, r.blur.x0 - reach);
    r.window.x1 = std::min(width_ - reach, r.blur.x1 + reach);
    r.window.y0 = std::max(reach, r.blur.y0 - reach);
    r.window.y1 = std::min(height_ - reach, r.blur.y1 + reach);
    return r;
}

// The change's blur, and the window's mean of it (measured once a glyph).
void SsimMap::blur_change(int column, int row, std::size_t to, const Reach &r) {
    const std::size_t from = cells_[static_cast<std::size_t>(row * columns_ + column)];
    std::fill_n(delta_.begin(), r.blur.width() * r.blur.height(), 0.0F);
    blur_.add_change(column, row, from, to, r.blur, delta_.data());
    if (r.window.empty()) {
        return;
    }
    std::fill_n(mean_change_.begin(), r.window.width() * r.window.height(), 0.0F);
    const Extent wide = widened(blur_.patch());
    const std::size_t size = area(wide);
    // The windowed patches carry a margin of the window's radius, so they are laid that much
    // further left and up than the blur's own.
    fold_difference(windowed_.data() + to * size, windowed_.data() + from * size, wide,
                    blur_.left_of(column) - reach, blur_.top_of(row) - reach, r.window,
                    blur_.picture(), mean_change_.data());
}

// What it changes of the shown's square and its product with the source,
// before the window...
void SsimMap::square_and_product(const Box &blur) {
    const int aw = blur.width();
    for (int y = 0; y < blur.height(); ++y) {
        const std::size_t i = at(blur.x0, blur.y0 + y, width_);
        const std::size_t j = at(0, y, aw);
        for (int x = 0; x < aw; ++x) {
            const float d = delta_[j + x];
            square_field_[j + x] = d * (2 * shown_[i + x] + d);
            product_field_[j + x] = d * source_[i + x];
        }
    }
}

// ...the window across, at every row of the blur's reach...
void SsimMap::window_across(const Reach &r) {
    const Box &blur = r.blur;
    const Box &window = r.window;
    const int aw = blur.width();
    const int bw = window.width();
    std::fill_n(square_across_.begin(), blur.height() * bw, 0.0F);
    std::fill_n(product_across_.begin(), blur.height() * bw, 0.0F);
    for (int y = 0; y < blur.height(); ++y) {
        // Shifted back by the window's left edge, so that x below counts in the picture's columns
        // for both the reads and the writes.
        float *square = square_across_.data() + at(0, y, bw) - window.x0;
        float *product = product_across_.data() + at(0, y, bw) - window.x0;
        for (int t = -reach; t <= reach; ++t) {
            const float w = window_[static_cast<std::size_t>(t + reach)];
            // Keeps x + t inside the blur's box, outside which the change is zero and the buffer
            // holds no pixel of that row: with the blur from column 20 and t = -5, x starts at 25
            // at the earliest.
            const int xa = std::max(window.x0, blur.x0 - t);
            const int xb = std::min(window.x1, blur.x1 - t);
            const float *square_from = square_field_.data() + at(0, y, aw) + t - blur.x0;
            const float *product_from = product_field_.data() + at(0, y, aw) + t - blur.x0;
            for (int x = xa; x < xb; ++x) {
                square[x] += w * square_from[x];
                product[x] += w * product_from[x];
            }
        }
    }
}

// ...then down, at the pixels counted.
void SsimMap::window_down(const Reach &r) {
    const int bw = r.window.width();
    const int ah = r.blur.height();
    std::fill_n(square_change_.begin(), r.window.height() * bw, 0.0F);
    std::fill_n(product_change_.begin(), r.window.height() * bw, 0.0F);
    for (int y = 0; y < r.window.height(); ++y) {
        float *square = square_change_.data() + at(0, y, bw);
        float *product = product_change_.data() + at(0, y, bw);
        // The same limit for rows, keeping from_y within the rows windowed across. Where the
        // window starts 5 rows above the blur and the radius is 5, its top row takes only t = 5,
        // the blur's first row.
        const int first = std::max(-reach, r.blur.y0 - r.window.y0 - y);
        const int last = std::min(reach, r.blur.y0 + ah - 1 - r.window.y0 - y);
        for (int t = first; t <= last; ++t) {
            const float w = window_[static_cast<std::size_t>(t + reach)];
            const int from_y = r.window.y0 + y + t - r.blur.y0;
            const float *square_from = square_across_.data() + at(0, from_y, bw);
            const float *product_from = product_across_.data() + at(0, from_y, bw);
            for (int x = 0; x < bw; ++x) {
                square[x] += w * square_from[x];
                product[x] += w * product_from[x];
            }
        }
    }
}

// The map there after the change, into after_; returns what it gains.
double SsimMap::map_after(const Box &window) {
    const int bw = window.width();
    double gain = 0;
    for (int y = 0; y < window.height(); ++y) {
        const std::size_t i = at(window.x0, window.y0 + y, width_);
        const std::size_t j = at(0, y, bw);
        float row_gain = 0;
        for (int x = 0; x < bw; ++x) {
            // The new mean is needed before the variance and covariance, which are the changed
            // sums less the products of the new means, not of the old.
            const float ua = mean_[i + x] + mean_change_[j + x];
            const float ub = source_mean_[i + x];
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

// Leaves the change in the scratch buffers for keep() and touches neither the picture nor its
// sums. The gain is negative when the glyph makes the structure worse.
double SsimMap::measure(int column, int row, std::size_t to) {
    const Reach r = reach_of(column, row);
    blur_change(column, row, to, r);
    // No counted pixel is reached, so nothing is gained; the blur's change is still worked out
    // above, because keep() adds it to the picture shown.
    if (r.window.empty()) {
        return 0;
    }
    square_and_product(r.blur);
    window_across(r);
    window_down(r);
    return map_after(r.window);
}

// Adds in what the last measure() left, so r must be that same cell's reach, with no other trial
// in between.
void SsimMap::keep(const Reach &r) {
    const Box &blur = r.blur;
    const Box &window = r.window;
    for (int y = blur.y0; y < blur.y1; ++y) {
        for (int x = blur.x0; x < blur.x1; ++x) {
            shown_[at(x, y, width_)] += delta_[at(x - blur.x0, y - blur.y0, blur.width())];
        }
    }
    for (int y = window.y0; y < window.y1; ++y) {
        for (int x = window.x0; x < window.x1; ++x) {
            const std::size_t i = at(x, y, width_);
            const std::size_t j = at(x - window.x0, y - window.y0, window.width());
            mean_[i] += mean_change_[j];
            square_[i] += square_change_[j];
            product_[i] += product_change_[j];
            map_[i] = after_[j];
        }
    }
}

// How far the pixels a cell reaches fall short of a perfect 1, added up: 0.5, 0.8 and 0.9 leave
// 0.5 + 0.2 + 0.1 = 0.8. As SSIM is at most 1, no glyph can gain more than this here.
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
    // Measured again even if gain() has just tried this glyph, as the scratch buffers may hold
    // another trial by now.
    measure(column, row, to);
    keep(reach_of(column, row));
    // Set last: measure() reads the old glyph from here to know what the change takes away.
    cell = to;
}

} // namespace make
