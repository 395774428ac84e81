/*
 * Picks a glyph for each cell of a text screen by comparing blurred block means of the picture
 * with those of the glyphs, at several blur widths. choose runs measure over the whole target,
 * then for each cell that changed lets cell_at gather its figures and likest score all glyphs into
 * scores_. The choice, its byte and the blocks it was made from stay for the next picture, so
 * pictures must come in playing order. Scratch arrays are shared between cells, so each cell must
 * be finished before the next is begun.
 */
#include "chooser.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace make {
namespace {
// The texture within a glyph's blocks counts this many times: the source
// has next to none there, and SSIM from near takes it as noise (1: 0.003
// lower on the mean of the eight test pictures, 3: the astronaut 0.006
// lower).
constexpr float within_weight = 2.0F;

// A cell that moved keeps its glyph while its likeness is within this of
// the best one's (of 3): no flicker between two glyphs nearly as good. Less
// lets a moving edge change more cells (a square moving over a photo: 4.2
// cells a picture at 1.0, 3.9 here), more blurs what moves (the SSIM of
// that video: 0.642 at 1.0, 0.640 here, 0.638 at 1.2 for 3.6 cells).
constexpr float keep_margin = 1.1F;
// SSIM's constants for the screen's range, 0..0xAA.
constexpr float c1 = (0.01F * paper) * (0.01F * paper);
// Both constants also keep the divisions in likest away from 0 when a cell and a glyph are both
// flat black.
constexpr float c2 = (0.03F * paper) * (0.03F * paper);

// Divides by n, not n - 1, to match the variances likest works out from sums and squares.
float variance_of(const float *v, int n, float mean) {
    float squares = 0;
    for (int i = 0; i < n; ++i) {
        squares += (v[i] - mean) * (v[i] - mean);
    }
    return squares / static_cast<float>(n);
}

} // namespace

// Arrays with a value per glyph are stride() long, because likest loops over the full stride;
// those with a value per block hold features_ for each cell.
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
        bleed_[d].resize(static_cast<std::size_t>(features_));
    }
    held_.resize(values);
    raw_.resize(values);
    for (auto &b : bleed_dots_) {
        b.resize(glyphs.stride());
    }
    chosen_.resize(cells);
    bytes_.resize(cells);
    scores_.resize(glyphs.stride());
}

void Chooser::measure(std::span<const float> target) {
    const int across = glyphs_.blocks_across();
    const int down = glyphs_.blocks_down();
    // The blocks' means before the blur, for what the neighbours bring.
    {
        const int cw = glyphs_.cell_width();
        const int ch = glyphs_.cell_height();
        const int width = columns_ * cw;
        // The loop below adds pixel by pixel, so the last picture's sums must go first.
        std::fill(raw_.begin(), raw_.end(), 0.0F);
        const float share = 1.0F / static_cast<float>(Glyphs::block_width * Glyphs::block_height);
        for (int y = 0; y < rows_ * ch; ++y) {
            const float *line =
                target.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            const int row = y / ch;
            const int by = (y % ch) / Glyphs::block_height;
            for (int x = 0; x < width; ++x) {
                const int col = x / cw;
                const int bx = (x % cw) / Glyphs::block_width;
                // Values lie cell after cell, and within a cell block row after block row. With 80
                // columns and cells 2 blocks across and 8 in all, block 1 of block row 2 in row 1,
                // column 3 is at 83 * 8 + 2 * 2 + 1 = 669.
                raw_[static_cast<std::size_t>((row * columns_ + col) * features_ + by * across +
                                              bx)] += line[x] * share;
            }
        }
    }
    const auto blocks_in_row = static_cast<std::size_t>(columns_ * across);
    for (std::size_t d = 0; d < distances; ++d) {
        blurs_[d].apply(target, seen_[d]);
        // The blur writes block rows that run across the whole screen. They are regrouped by cell
        // here, so that cell_at can hand out one pointer to a cell's features_ values.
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
        const float *raw = raw_.data() + cell * static_cast<std::size_t>(features_);
        const float *w = glyphs_.spread(d).data();
        float bs = 0;
        float bq = 0;
        float bd = 0;
        // Splits each blurred block into what the cell's own blocks give and what bleeds in from
        // around it. spread(d) weighs the unblurred blocks j into block k: if they account for 70
        // of a blurred 85, the bleed is 15. likest adds this bleed to every glyph, so a glyph is
        // judged as it would look among the source's neighbours.
        for (int k = 0; k < features_; ++k) {
            float alone = 0;
            for (int j = 0; j < features_; ++j) {
                alone += w[k * features_ + j] * raw[j];
            }
            const float o = f[k] - alone;
            bleed_[d][static_cast<std::size_t>(k)] = o;
            bs += o;
            bq += o * o;
            bd += o * f[k];
        }
        // Points into bleed_, which the next cell_at overwrites: a Cell is good only until then.
        c.bleed[d] = bleed_[d].data();
        c.bleed_sum[d] = bs;
        c.bleed_squares[d] = bq;
        c.bleed_dot[d] = bd;
    }
    return c;
}

std::size_t Chooser::likest(const Cell &c) const {
    const std::size_t n = glyphs_.stride();
    for (std::size_t d = 0; d < distances; ++d) {
        float *dot = dots_[d].data();
        float *bleed_dot = bleed_dots_[d].data();
        std::fill(dot, dot + n, 0.0F);
        std::fill(bleed_dot, bleed_dot + n, 0.0F);
        // Adds up block by block over all glyphs at once, giving each glyph's product with the
        // cell's blocks and with the bleed.
        for (int k = 0; k < features_; ++k) {
            const float v = c.blocks[d][k];
            const float o = c.bleed[d][k];
            const float *g = glyphs_.feature(d, k).data();
            for (std::size_t i = 0; i < n; ++i) {
                dot[i] += v * g[i];
                bleed_dot[i] += o * g[i];
            }
        }
    }
    // Each glyph's likeness, the loops over the glyphs kept plain for the
    // compiler's vectors.
    const float inv_n = 1.0F / static_cast<float>(features_);
    float *scores = scores_.data();
    std::fill(scores, scores + n, 0.0F);
    for (std::size_t d = 0; d < distances; ++d) {
        const float *dot = dots_[d].data();
        const float *bleed_dot = bleed_dots_[d].data();
        const float *sum = glyphs_.block_sum(d).data();
        const float *squares = glyphs_.block_squares(d).data();
        const float *within = glyphs_.within(d).data();
        const float m = c.mean[d];
        const float bleed_sum = c.bleed_sum[d];
        const float bleed_squares = c.bleed_squares[d];
        const float bleed_source = c.bleed_dot[d];
        const float texture = c.texture[d];
        // At sigma 4 a cell is all tone: sigma 2's stands in for it.
        const float tone_weight = d + 1 == distances ? 1.0F : 0.0F;
        for (std::size_t i = 0; i < n; ++i) {
            const float shown_mean = (sum[i] + bleed_sum) * inv_n;
            // The squares of glyph plus bleed are expanded, so the glyph's own squares can be
            // worked out beforehand: for blocks 3, 1 and bleed 1, 1, 10 + 2 * 4 + 2 = 20, the same
            // as 4 * 4 + 2 * 2. The mean's square is then taken off to leave the variance.
            const float shown_variance = (squares[i] + 2 * bleed_dot[i] + bleed_squares) * inv_n -
                                         shown_mean * shown_mean + within_weight * within[i];
            // The cell times glyph plus bleed is dot plus bleed_source, the second part being the
            // same for every glyph.
            const float covariance = (dot[i] + bleed_source) * inv_n - m * shown_mean;
            const float tone = (2 * m * shown_mean + c1) / (m * m + shown_mean * shown_mean + c1);
            // Each distance adds at most 1, and the last one up to 1 more through tone_weight;
            // keep_margin is measured on this total.
            scores[i] +=
                tone * ((2 * covariance + c2) / (texture + shown_variance + c2) + tone_weight);
        }
    }
    // Among equal scores the lowest index wins.
    return static_cast<std::size_t>(std::max_element(scores, scores + n) - scores);
}

std::span<const unsigned char> Chooser::choose(std::span<const float> target) {
    measure(target);
    changed_ = 0;
    for (std::size_t cell = 0; cell < bytes_.size(); ++cell) {
        const float *f = blocks_[0].data() + cell * static_cast<std::size_t>(features_);
        float *held = held_.data() + cell * static_cast<std::size_t>(features_);
        bool still = !first_;
        // Compares with the blocks from when the cell was last judged, not with the last picture,
        // so a slow fade still gets through: in steps of 0.4 of the tolerance, the third step has
        // the cell judged again. Only the first blur is looked at.
        for (int k = 0; still && k < features_; ++k) {
            still = std::fabs(f[k] - held[k]) <= still_tolerance;
        }
        if (still) {
            continue;
        }
        const Cell c = cell_at(cell);
        const std::size_t best = likest(c);
        // Must come before the next cell's likest, which overwrites scores_.
        if (kept_ > 0) {
            keep_likest_of(cell);
        }
        // With the best at 2.6, the held glyph stays as long as it scores 1.5 or more. On the
        // first picture there is no earlier choice to defend.
        if (first_ || scores_[chosen_[cell]] < scores_[best] - keep_margin) {
            chosen_[cell] = best;
        }
        // Stored even when the old glyph stays, or the cell would be judged again on every later
        // picture.
        std::copy(f, f + features_, held);
        const unsigned char byte = glyphs_.byte(chosen_[cell]);
        // Compares bytes, not glyph indexes, so a new glyph with the same byte is no change. The
        // first picture counts none.
        changed_ += (!first_ && byte != bytes_[cell]) ? 1 : 0;
        bytes_[cell] = byte;
    }
    first_ = false;
    // A view of bytes_, which the next choose or take overwrites.
    return bytes_;
}

// k is capped at the number of glyphs, and 0 turns the lists off. The lists restart as zeros and
// choose skips still cells, so call this before the first picture, which judges every cell and
// fills every list.
void Chooser::keep_likest(std::size_t k) {
    kept_ = std::min(k, glyphs_.count());
    likest_.assign(bytes_.size() * kept_, 0);
    order_.resize(glyphs_.count());
}

void Chooser::keep_likest_of(std::size_t cell) {
    // Only indexes below count() are ranked, though scores_ runs to stride(). The sort puts just
    // the first kept_ in order, best first; with kept_ 3, cell 5 fills entries 15 to 17.
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    const auto kept = static_cast<std::ptrdiff_t>(kept_);
    std::partial_sort(order_.begin(), order_.begin() + kept, order_.end(),
                      [this](std::size_t a, std::size_t b) { return scores_[a] > scores_[b]; });
    std::copy_n(order_.begin(), kept, likest_.begin() + static_cast<std::ptrdiff_t>(cell * kept_));
}

// Puts in glyphs chosen elsewhere, one index per cell and no more than there are cells. After a
// first choose, the next one defends these with keep_margin. held_ is left alone, so a cell whose
// picture stays still keeps the glyph given here.
std::span<const unsigned char> Chooser::take(std::span<const std::size_t> glyphs) {
    std::copy(glyphs.begin(), glyphs.end(), chosen_.begin());
    for (std::size_t cell = 0; cell < bytes_.size(); ++cell) {
        bytes_[cell] = glyphs_.byte(chosen_[cell]);
    }
    return bytes_;
}

} // namespace make
