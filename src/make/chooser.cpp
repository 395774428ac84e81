#include "chooser.h"

#include <algorithm>
#include <cmath>

namespace make {
namespace {

// A cell that moved keeps its glyph while its distance is within this, per
// block and squared, of the best one's: no flicker between two glyphs
// nearly as good.
constexpr float keep_margin = 256.0F;

} // namespace

Chooser::Chooser(const Glyphs &glyphs, int columns, int rows)
    : glyphs_(glyphs), columns_(columns), rows_(rows), features_(glyphs.features()),
      blur_(columns * glyphs.cell_width(), rows * glyphs.cell_height(), Glyphs::block_width,
            Glyphs::block_height, Glyphs::sigma, Glyphs::truncate) {
    const auto cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    seen_.resize(cells * static_cast<std::size_t>(features_));
    blocks_.resize(cells * static_cast<std::size_t>(features_));
    held_.resize(blocks_.size());
    chosen_.resize(cells);
    bytes_.resize(cells);
    scores_.resize(glyphs.stride());
}

void Chooser::measure(std::span<const float> target) {
    blur_.apply(target, seen_);
    const int across = glyphs_.blocks_across();
    const int down = glyphs_.blocks_down();
    const auto blocks_in_row = static_cast<std::size_t>(columns_ * across);
    for (int row = 0; row < rows_; ++row) {
        for (int by = 0; by < down; ++by) {
            const float *from =
                seen_.data() + static_cast<std::size_t>(row * down + by) * blocks_in_row;
            for (int col = 0; col < columns_; ++col) {
                float *f = blocks_.data() + static_cast<std::size_t>(
                                                (row * columns_ + col) * features_ + by * across);
                std::copy_n(from + static_cast<std::ptrdiff_t>(col) * across, across, f);
            }
        }
    }
}

// |f - g|^2 less |f|^2 for every glyph, as |g|^2 - 2 f.g: the least wins.
std::size_t Chooser::nearest(const float *f) const {
    const std::size_t n = glyphs_.stride();
    const std::span<const float> energy = glyphs_.energy();
    float *scores = scores_.data();
    std::copy(energy.begin(), energy.end(), scores);
    for (int k = 0; k < features_; ++k) {
        const float twice = -2.0F * f[k];
        const float *g = glyphs_.feature(k).data();
        for (std::size_t i = 0; i < n; ++i) {
            scores[i] += twice * g[i];
        }
    }
    return static_cast<std::size_t>(std::min_element(scores, scores + n) - scores);
}

float Chooser::distance(const float *f, std::size_t g) const {
    float d = 0;
    for (int k = 0; k < features_; ++k) {
        const float e = f[k] - glyphs_.feature(k)[g];
        d += e * e;
    }
    return d;
}

std::span<const unsigned char> Chooser::choose(std::span<const float> target) {
    measure(target);
    changed_ = 0;
    const float keep = keep_margin * static_cast<float>(features_);
    for (std::size_t cell = 0; cell < bytes_.size(); ++cell) {
        const float *f = blocks_.data() + cell * static_cast<std::size_t>(features_);
        float *held = held_.data() + cell * static_cast<std::size_t>(features_);
        bool still = !first_;
        for (int k = 0; still && k < features_; ++k) {
            still = std::fabs(f[k] - held[k]) <= still_tolerance;
        }
        if (still) {
            continue;
        }
        const std::size_t best = nearest(f);
        if (first_ || distance(f, chosen_[cell]) > distance(f, best) + keep) {
            chosen_[cell] = best;
        }
        std::copy(f, f + features_, held);
        const unsigned char byte = glyphs_.byte(chosen_[cell]);
        changed_ += (!first_ && byte != bytes_[cell]) ? 1 : 0;
        bytes_[cell] = byte;
    }
    first_ = false;
    return bytes_;
}

} // namespace make
