#include "chooser.h"

#include <algorithm>
#include <cmath>

namespace make {
namespace {

// A cell that moved keeps its glyph while its likeness is within this of
// the best one's (of 3): no flicker between two glyphs nearly as good. Less
// lets a moving edge change more cells (a square moving over a photo: 8.6
// cells a picture at 0.03, 4.3 here), more blurs what moves (the SSIM of
// that video: 0.623 at 0.03, 0.615 here; of a zoom, 0.649 and 0.629).
constexpr float keep_margin = 1.0F;
// SSIM's constants for the screen's range, 0..0xAA.
constexpr float c1 = (0.01F * paper) * (0.01F * paper);
constexpr float c2 = (0.03F * paper) * (0.03F * paper);

float variance_of(const float *v, int n, float mean) {
    float squares = 0;
    for (int i = 0; i < n; ++i) {
        squares += (v[i] - mean) * (v[i] - mean);
    }
    return squares / static_cast<float>(n);
}

} // namespace

Chooser::Chooser(const Glyphs &glyphs, int columns, int rows)
    : glyphs_(glyphs), columns_(columns), rows_(rows), features_(glyphs.features()),
      near_(columns * glyphs.cell_width(), rows * glyphs.cell_height(), Glyphs::block_width,
            Glyphs::block_height, Glyphs::sigma, Glyphs::truncate),
      far_(columns * glyphs.cell_width(), rows * glyphs.cell_height(), Glyphs::block_width,
           Glyphs::block_height, Glyphs::coarse_sigma, Glyphs::truncate) {
    const auto cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    seen_.resize(cells * static_cast<std::size_t>(features_));
    coarse_.resize(seen_.size());
    blocks_.resize(seen_.size());
    coarse_textures_.resize(cells);
    coarse_blocks_.resize(seen_.size());
    coarse_dots_.resize(glyphs.stride());
    held_.resize(blocks_.size());
    chosen_.resize(cells);
    bytes_.resize(cells);
    scores_.resize(glyphs.stride());
}

void Chooser::measure(std::span<const float> target) {
    near_.apply(target, seen_);
    far_.apply(target, coarse_);
    const int across = glyphs_.blocks_across();
    const int down = glyphs_.blocks_down();
    const auto blocks_in_row = static_cast<std::size_t>(columns_ * across);
    std::vector<float> coarse(static_cast<std::size_t>(features_));
    for (int row = 0; row < rows_; ++row) {
        for (int col = 0; col < columns_; ++col) {
            const auto cell = static_cast<std::size_t>(row * columns_ + col);
            float *f = blocks_.data() + cell * static_cast<std::size_t>(features_);
            float coarse_sum = 0;
            for (int by = 0; by < down; ++by) {
                const std::size_t from = static_cast<std::size_t>(row * down + by) * blocks_in_row +
                                         static_cast<std::size_t>(col * across);
                std::copy_n(seen_.data() + from, across, f + by * across);
                std::copy_n(coarse_.data() + from, across, coarse.data() + by * across);
                std::copy_n(coarse_.data() + from, across,
                            coarse_blocks_.data() + cell * static_cast<std::size_t>(features_) +
                                static_cast<std::size_t>(by * across));
            }
            for (const float v : coarse) {
                coarse_sum += v;
            }
            coarse_textures_[cell] =
                variance_of(coarse.data(), features_, coarse_sum / static_cast<float>(features_));
        }
    }
}

Chooser::Cell Chooser::cell_at(std::size_t cell) const {
    const float *f = blocks_.data() + cell * static_cast<std::size_t>(features_);
    float sum = 0;
    for (int k = 0; k < features_; ++k) {
        sum += f[k];
    }
    const float mean = sum / static_cast<float>(features_);
    const float *cf = coarse_blocks_.data() + cell * static_cast<std::size_t>(features_);
    float coarse_sum = 0;
    for (int k = 0; k < features_; ++k) {
        coarse_sum += cf[k];
    }
    return Cell{f, mean, variance_of(f, features_, mean), coarse_textures_[cell], cf,
                coarse_sum / static_cast<float>(features_)};
}

std::size_t Chooser::likest(const Cell &c) const {
    const std::size_t n = glyphs_.stride();
    float *scores = scores_.data();
    float *far = coarse_dots_.data();
    std::fill(scores, scores + n, 0.0F);
    std::fill(far, far + n, 0.0F);
    for (int k = 0; k < features_; ++k) {
        const float v = c.blocks[k];
        const float u = c.coarse_blocks[k];
        const float *g = glyphs_.feature(k).data();
        const float *h = glyphs_.coarse_feature(k).data();
        for (std::size_t i = 0; i < n; ++i) {
            scores[i] += v * g[i];
            far[i] += u * h[i];
        }
    }
    const float *mean = glyphs_.mean().data();
    const float *texture = glyphs_.texture().data();
    const float *coarse = glyphs_.coarse_texture().data();
    const float inv_n = 1.0F / static_cast<float>(features_);
    for (std::size_t i = 0; i < n; ++i) {
        const float covariance = 2 * (scores[i] * inv_n - c.mean * mean[i]) + c2;
        const float coarse_covariance = 2 * (far[i] * inv_n - c.coarse_mean * mean[i]) + c2;
        const float l = (2 * c.mean * mean[i] + c1) / (c.mean * c.mean + mean[i] * mean[i] + c1);
        scores[i] = l * (1 + covariance / (c.texture + texture[i] + c2) +
                         coarse_covariance / (c.coarse_texture + coarse[i] + c2));
    }
    return static_cast<std::size_t>(std::max_element(scores, scores + n) - scores);
}

float Chooser::likeness(const Cell &c, std::size_t g) const {
    float dot = 0;
    float far = 0;
    for (int k = 0; k < features_; ++k) {
        dot += c.blocks[k] * glyphs_.feature(k)[g];
        far += c.coarse_blocks[k] * glyphs_.coarse_feature(k)[g];
    }
    const float m = glyphs_.mean()[g];
    const float n = static_cast<float>(features_);
    const float covariance = 2 * (dot / n - c.mean * m) + c2;
    const float coarse_covariance = 2 * (far / n - c.coarse_mean * m) + c2;
    const float l = (2 * c.mean * m + c1) / (c.mean * c.mean + m * m + c1);
    return l * (1 + covariance / (c.texture + glyphs_.texture()[g] + c2) +
                coarse_covariance / (c.coarse_texture + glyphs_.coarse_texture()[g] + c2));
}

std::span<const unsigned char> Chooser::choose(std::span<const float> target) {
    measure(target);
    changed_ = 0;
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
        const Cell c = cell_at(cell);
        const std::size_t best = likest(c);
        if (first_ || likeness(c, chosen_[cell]) < likeness(c, best) - keep_margin) {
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
