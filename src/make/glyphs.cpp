#include "glyphs.h"

#include "blur.h"

#include "vga/canvas.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <string>

namespace make {
namespace {

constexpr std::size_t vector_width = 8;

// The order in which bytes of one picture are preferred: ASCII, then the
// other printable PC glyphs, then the control glyphs (and DEL).
int plainness(unsigned char b) {
    if (b >= 0x20 && b < 0x7F) {
        return 0;
    }
    return b >= 0x80 ? 1 : 2;
}

// The mean of the squares less the square of the mean, over all values: 0 and 170 give 85 and
// 14450 - 7225 = 7225. The sums are doubles because the last step subtracts two large, often close
// numbers. v must not be empty.
std::pair<float, float> mean_and_variance(const std::vector<float> &v) {
    double sum = 0;
    double squares = 0;
    for (const float x : v) {
        sum += x;
        squares += static_cast<double>(x) * x;
    }
    const double n = static_cast<double>(v.size());
    const double mean = sum / n;
    return {static_cast<float>(mean), static_cast<float>(squares / n - mean * mean)};
}

// The glyph bytes a picture may hold, the plainest first, so that of two
// glyphs drawn alike the plainer is the one kept.
std::vector<unsigned char> glyph_order() {
    std::vector<unsigned char> order;
    for (int b = 0; b < 256; ++b) {
        if (is_glyph_byte(static_cast<unsigned char>(b))) {
            order.push_back(static_cast<unsigned char>(b));
        }
    }
    // The sort must be stable: within a rank the bytes stay in rising order, so of two equally
    // plain glyphs drawn alike the lower byte is kept.
    std::stable_sort(order.begin(), order.end(),
                     [](unsigned char a, unsigned char b) { return plainness(a) < plainness(b); });
    return order;
}

// The cell's pixels as bytes, a key that tells glyphs drawn alike.
std::string pixels_of(const vga::Canvas &canvas) {
    std::string pixels;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto row = canvas.row(y);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return pixels;
}

} // namespace

// A cell's tones among copies of itself (a glyph's neighbours are unknown;
// in an area of one tone they are much like it), blurred: the cell's pixels.
std::vector<float> Glyphs::tiled_blur(const std::vector<float> &cell, float s) const {
    // Three sigmas, rounded: 3 pixels at sigma 1, 6 at sigma 2.
    const int margin = static_cast<int>(truncate * s + 0.5F);
    const int pw = cell_width_ + 2 * margin;
    const int ph = cell_height_ + 2 * margin;
    std::vector<float> padded(static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph));
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            // In C++ the remainder of a negative number is negative, so the width is added and the
            // remainder taken again. With a margin of 3 and a cell 9 wide, x = 0 gives -3, then 6:
            // the copy on the left shows its column 6 there.
            const int gx = ((x - margin) % cell_width_ + cell_width_) % cell_width_;
            const int gy = ((y - margin) % cell_height_ + cell_height_) % cell_height_;
            padded[static_cast<std::size_t>(y * pw + x)] =
                cell[static_cast<std::size_t>(gy * cell_width_ + gx)];
        }
    }
    const std::vector<float> blurred = gaussian_blur(padded, pw, ph, s, truncate);
    std::vector<float> out;
    out.reserve(cell.size());
    for (int y = 0; y < cell_height_; ++y) {
        const auto from = blurred.begin() + (y + margin) * pw + margin;
        out.insert(out.end(), from, from + cell_width_);
    }
    return out;
}

bool is_glyph_byte(unsigned char b) {
    switch (b) {
    case 0x00: // ends what a read prints
    case 0x07: // the bell
    case 0x08: // backspace
    case 0x09: // tab
    case 0x0A: // the line end
    case 0x0D: // dropped by the DOS text reading
    case 0x1A: // Ctrl-Z ends the file
        return false;
    default:
        return true;
    }
}

// Blocks are numbered row by row: in a cell 9 wide, pixel (4, 5) falls in block 1 * 3 + 1 = 4. The
// cell's sides must be whole multiples of a block's, or pixels past the last whole block would be
// counted in a wrong block or beyond the end of f.
std::vector<float> Glyphs::block_means(const std::vector<float> &seen_from) const {
    std::vector<float> f(static_cast<std::size_t>(features()));
    for (int y = 0; y < cell_height_; ++y) {
        for (int x = 0; x < cell_width_; ++x) {
            const int k = (y / block_height) * blocks_across() + x / block_width;
            f[static_cast<std::size_t>(k)] +=
                seen_from[static_cast<std::size_t>(y * cell_width_ + x)];
        }
    }
    for (float &v : f) {
        v /= block_width * block_height;
    }
    return f;
}

Glyphs::Glyphs(const vga::CellPainter &painter)
    : cell_width_(painter.cell_width()), cell_height_(painter.cell_height()) {
    paint_all(painter);
    stride_ = (bytes_.size() + vector_width - 1) / vector_width * vector_width;
    mean_.assign(stride_, 0);
    for (std::size_t g = 0; g < bytes_.size(); ++g) {
        const auto p = picture(g);
        mean_[g] = std::accumulate(p.begin(), p.end(), 0.0F) / static_cast<float>(p.size());
    }
    for (std::size_t d = 0; d < distances; ++d) {
        std::vector<Measured> measured;
        for (std::size_t g = 0; g < bytes_.size(); ++g) {
            measured.push_back(measure(g, d));
        }
        lay_out(d, measured);
        measure_spread(d);
    }
}

// Every glyph byte painted, in the order of glyph_order(): a byte drawn as
// a glyph seen already is that glyph.
void Glyphs::paint_all(const vga::CellPainter &painter) {
    std::map<std::string, std::size_t> seen;
    vga::Canvas canvas(cell_width_, cell_height_);
    for (const unsigned char b : glyph_order()) {
        pc::Cell cell;
        cell.ch = b;
        cell.a = picture_attribute;
        cell.flags = 0;
        painter.paint(canvas, 0, 0, cell);
        std::string pixels = pixels_of(canvas);
        if (const auto it = seen.find(pixels); it != seen.end()) {
            index_of_[b] = it->second;
            continue;
        }
        const std::uint8_t fg = vga::CellPainter::foreground(cell);
        for (int y = 0; y < cell_height_; ++y) {
            for (int x = 0; x < cell_width_; ++x) {
                pictures_.push_back(canvas.at(x, y) == fg ? ink : paper);
            }
        }
        index_of_[b] = bytes_.size();
        seen.emplace(std::move(pixels), bytes_.size());
        bytes_.push_back(b);
    }
}

// Glyph g among copies of itself blurred by sigmas[d]: its blocks' means,
// and the variance of its pixels within its blocks.
Glyphs::Measured Glyphs::measure(std::size_t g, std::size_t d) const {
    const auto p = picture(g);
    const std::vector<float> seen_from =
        tiled_blur(std::vector<float>(p.begin(), p.end()), sigmas[d]);
    Measured m;
    m.blocks = block_means(seen_from);
    const auto [mean, texture] = mean_and_variance(seen_from);
    float block_variance = 0;
    for (const float v : m.blocks) {
        block_variance += (v - mean) * (v - mean);
    }
    m.within = texture - block_variance / static_cast<float>(m.blocks.size());
    return m;
}

// The glyphs' measures side by side, block by block, padded to the stride.
void Glyphs::lay_out(std::size_t d, const std::vector<Measured> &measured) {
    const auto n_features = static_cast<std::size_t>(features());
    by_feature_[d].assign(stride_ * n_features, 0);
    block_sum_[d].assign(stride_, 0);
    block_squares_[d].assign(stride_, 0);
    within_[d].assign(stride_, 0);
    for (std::size_t g = 0; g < measured.size(); ++g) {
        const Measured &m = measured[g];
        within_[d][g] = m.within;
        for (std::size_t k = 0; k < n_features; ++k) {
            const float v = m.blocks[k];
            block_sum_[d][g] += v;
            block_squares_[d][g] += v * v;
            by_feature_[d][k * stride_ + g] = v;
        }
    }
}

// The blur of a cell of one block lit among copies of itself.
void Glyphs::measure_spread(std::size_t d) {
    const int n_features = features();
    spread_[d].assign(static_cast<std::size_t>(n_features * n_features), 0);
    for (int j = 0; j < n_features; ++j) {
        std::vector<float> unit(static_cast<std::size_t>(cell_width_ * cell_height_));
        for (int y = 0; y < cell_height_; ++y) {
            for (int x = 0; x < cell_width_; ++x) {
                if ((y / block_height) * blocks_across() + x / block_width == j) {
                    unit[static_cast<std::size_t>(y * cell_width_ + x)] = 1;
                }
            }
        }
        const std::vector<float> b = block_means(tiled_blur(unit, sigmas[d]));
        for (int k = 0; k < n_features; ++k) {
            spread_[d][static_cast<std::size_t>(k * n_features + j)] =
                b[static_cast<std::size_t>(k)];
        }
    }
}

} // namespace make
