#include "chooser.h"

#include <algorithm>
#include <cmath>

namespace make {
namespace {

// How much of a cell's tone error its neighbours get, in all.
constexpr float diffusion = 0.8F;
// Floyd and Steinberg's shares: right, below left, below, below right.
constexpr float to_right = 7.0F / 16;
constexpr float to_below_left = 3.0F / 16;
constexpr float to_below = 5.0F / 16;
constexpr float to_below_right = 1.0F / 16;
// The carried error stays within what a glyph can make up for.
constexpr float max_carry = 0.5F * paper;
// A cell that moved keeps its glyph while it is within this, per block and
// squared, of the best one's distance.
constexpr float keep_margin = 4.0F;

} // namespace

Chooser::Chooser(const Glyphs &glyphs, int columns, int rows)
    : glyphs_(glyphs), columns_(columns), rows_(rows), features_(glyphs.features()) {
    const auto cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    blocks_.resize(cells * static_cast<std::size_t>(features_));
    held_.resize(blocks_.size());
    carry_.resize(cells);
    chosen_.resize(cells);
    bytes_.resize(cells);
    scores_.resize(glyphs.stride());
}

void Chooser::measure(std::span<const float> target) {
    const int bw = Glyphs::block_width;
    const int bh = Glyphs::block_height;
    const int across = glyphs_.blocks_across();
    const int width = columns_ * glyphs_.cell_width();
    const float scale = 1.0F / static_cast<float>(bw * bh);
    std::fill(blocks_.begin(), blocks_.end(), 0.0F);
    for (int y = 0; y < rows_ * glyphs_.cell_height(); ++y) {
        const int row = y / glyphs_.cell_height();
        const int by = (y % glyphs_.cell_height()) / bh;
        const float *line = target.data() + static_cast<std::ptrdiff_t>(y) * width;
        for (int col = 0; col < columns_; ++col) {
            float *f = blocks_.data() + (static_cast<std::ptrdiff_t>(row) * columns_ + col) *
                                            features_ +
                       static_cast<std::ptrdiff_t>(by) * across;
            const float *p = line + static_cast<std::ptrdiff_t>(col) * glyphs_.cell_width();
            for (int bx = 0; bx < across; ++bx) {
                float sum = 0;
                for (int x = 0; x < bw; ++x) {
                    sum += p[bx * bw + x];
                }
                f[bx] += sum * scale;
            }
        }
    }
}

// |f + carry - g|^2 less |f + carry|^2, for every glyph: the nearest wins.
std::size_t Chooser::nearest(const float *f, float carry) const {
    const std::size_t n = glyphs_.stride();
    const std::span<const float> energy = glyphs_.energy();
    float *scores = scores_.data();
    std::copy(energy.begin(), energy.end(), scores);
    for (int k = 0; k < features_; ++k) {
        const float twice = -2.0F * (f[k] + carry);
        const float *g = glyphs_.feature(k).data();
        for (std::size_t i = 0; i < n; ++i) {
            scores[i] += twice * g[i];
        }
    }
    return static_cast<std::size_t>(std::min_element(scores, scores + n) - scores);
}

float Chooser::distance(const float *f, float carry, std::size_t g) const {
    float d = 0;
    for (int k = 0; k < features_; ++k) {
        const float e = f[k] + carry - glyphs_.feature(k)[g];
        d += e * e;
    }
    return d;
}

std::span<const unsigned char> Chooser::choose(std::span<const float> target) {
    measure(target);
    std::fill(carry_.begin(), carry_.end(), 0.0F);
    changed_ = 0;
    const float keep = keep_margin * static_cast<float>(features_);
    for (int row = 0; row < rows_; ++row) {
        for (int col = 0; col < columns_; ++col) {
            const std::size_t cell =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(col);
            const float *f = blocks_.data() + cell * static_cast<std::size_t>(features_);
            float *held = held_.data() + cell * static_cast<std::size_t>(features_);
            const float carry = std::clamp(carry_[cell], -max_carry, max_carry);
            std::size_t g = chosen_[cell];
            bool still = !first_;
            for (int k = 0; still && k < features_; ++k) {
                still = std::fabs(f[k] - held[k]) <= still_tolerance;
            }
            if (!still) {
                const std::size_t best = nearest(f, carry);
                if (first_ || distance(f, carry, g) > distance(f, carry, best) + keep) {
                    g = best;
                }
                std::copy(f, f + features_, held);
            }
            float error = 0;
            for (int k = 0; k < features_; ++k) {
                error += f[k] + carry - glyphs_.feature(k)[g];
            }
            error *= diffusion / static_cast<float>(features_);
            if (col + 1 < columns_) {
                carry_[cell + 1] += error * to_right;
            }
            if (row + 1 < rows_) {
                const std::size_t below = cell + static_cast<std::size_t>(columns_);
                if (col > 0) {
                    carry_[below - 1] += error * to_below_left;
                }
                carry_[below] += error * to_below;
                if (col + 1 < columns_) {
                    carry_[below + 1] += error * to_below_right;
                }
            }
            const unsigned char byte = glyphs_.byte(g);
            changed_ += (!first_ && byte != bytes_[cell]) ? 1 : 0;
            chosen_[cell] = g;
            bytes_[cell] = byte;
        }
    }
    first_ = false;
    return bytes_;
}

} // namespace make
