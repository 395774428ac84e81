#include "chooser.h"

#include <algorithm>
#include <cmath>

namespace make {
namespace {

// A cell that moved keeps its glyph while its likeness is within this of
// the best one's (of 3): no flicker between two glyphs nearly as good. Less
// lets a moving edge change more cells (a square moving over a photo: 8.6
// cells a picture at 0.03, 3.9 here), more blurs what moves (the SSIM of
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
    : glyphs_(glyphs), columns_(columns), rows_(rows), features_(glyphs.features()) {
    const auto cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    const std::size_t values = cells * static_cast<std::size_t>(features_);
    for (std::size_t d = 0; d < distances; ++d) {
        blurs_.emplace_back(columns * glyphs.cell_width(), rows * glyphs.cell_height(),
                            Glyphs::block_width, Glyphs::block_height, Glyphs::sigmas[d],
                            Glyphs::truncate);
        seen_[d].resize(values);
        blocks_[d].resize(values);
        dots_[d].resize(glyphs.stride());
    }
    held_.resize(values);
    chosen_.resize(cells);
    bytes_.resize(cells);
    scores_.resize(glyphs.stride());
    structure_.resize(glyphs.stride());
}

void Chooser::measure(std::span<const float> target) {
    const int across = glyphs_.blocks_across();
    const int down = glyphs_.blocks_down();
    const auto blocks_in_row = static_cast<std::size_t>(columns_ * across);
    for (std::size_t d = 0; d < distances; ++d) {
        blurs_[d].apply(target, seen_[d]);
        for (int row = 0; row < rows_; ++row) {
            for (int by = 0; by < down; ++by) {
                const float *from =
                    seen_[d].data() + static_cast<std::size_t>(row * down + by) * blocks_in_row;
                for (int col = 0; col < columns_; ++col) {
                    float *to =
                        blocks_[d].data() +
                        static_cast<std::size_t>((row * columns_ + col) * features_ + by * across);
                    std::copy_n(from + static_cast<std::ptrdiff_t>(col) * across, across, to);
                }
            }
        }
    }
}

Chooser::Cell Chooser::cell_at(std::size_t cell) const {
    Cell c{};
    for (std::size_t d = 0; d < distances; ++d) {
        const float *f = blocks_[d].data() + cell * static_cast<std::size_t>(features_);
        float sum = 0;
        for (int k = 0; k < features_; ++k) {
            sum += f[k];
        }
        c.blocks[d] = f;
        c.mean[d] = sum / static_cast<float>(features_);
        c.texture[d] = variance_of(f, features_, c.mean[d]);
    }
    return c;
}

std::size_t Chooser::likest(const Cell &c) const {
    const std::size_t n = glyphs_.stride();
    for (std::size_t d = 0; d < distances; ++d) {
        float *dot = dots_[d].data();
        std::fill(dot, dot + n, 0.0F);
        for (int k = 0; k < features_; ++k) {
            const float v = c.blocks[d][k];
            const float *g = glyphs_.feature(d, k).data();
            for (std::size_t i = 0; i < n; ++i) {
                dot[i] += v * g[i];
            }
        }
    }
    const float *mean = glyphs_.mean().data();
    const float inv_n = 1.0F / static_cast<float>(features_);
    float *scores = scores_.data();
    const float m = c.mean[0];
    for (std::size_t i = 0; i < n; ++i) {
        scores[i] = (2 * m * mean[i] + c1) / (m * m + mean[i] * mean[i] + c1);
    }
    float *structure = structure_.data();
    std::fill(structure, structure + n, 1.0F); // at sigma 4
    for (std::size_t d = 0; d < distances; ++d) {
        const float *dot = dots_[d].data();
        const float *texture = glyphs_.texture(d).data();
        for (std::size_t i = 0; i < n; ++i) {
            structure[i] += (2 * (dot[i] * inv_n - c.mean[d] * mean[i]) + c2) /
                            (c.texture[d] + texture[i] + c2);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        scores[i] *= structure[i];
    }
    return static_cast<std::size_t>(std::max_element(scores, scores + n) - scores);
}

float Chooser::likeness(const Cell &c, std::size_t g) const {
    const float n = static_cast<float>(features_);
    const float mg = glyphs_.mean()[g];
    const float m = c.mean[0];
    float structure = 1; // at sigma 4
    for (std::size_t d = 0; d < distances; ++d) {
        float dot = 0;
        for (int k = 0; k < features_; ++k) {
            dot += c.blocks[d][k] * glyphs_.feature(d, k)[g];
        }
        structure +=
            (2 * (dot / n - c.mean[d] * mg) + c2) / (c.texture[d] + glyphs_.texture(d)[g] + c2);
    }
    return (2 * m * mg + c1) / (m * m + mg * mg + c1) * structure;
}

std::span<const unsigned char> Chooser::choose(std::span<const float> target) {
    measure(target);
    changed_ = 0;
    for (std::size_t cell = 0; cell < bytes_.size(); ++cell) {
        const float *f = blocks_[0].data() + cell * static_cast<std::size_t>(features_);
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
