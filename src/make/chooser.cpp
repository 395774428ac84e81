/*
 * Turns a picture's pixels into one glyph byte per cell. The target is first reduced to block
 * means for the whole picture, unblurred and at each blur distance; the cells are then walked in
 * order, still ones are skipped, and the rest have every glyph scored against them. Scoring one
 * cell fills scratch arrays shared by the const methods, so cells are scored one at a time. The
 * products come first, then the structure, which overwrites the scores, then the tone, which
 * subtracts from them.
 */
#include "chooser.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace make {
namespace {
// The texture within a glyph's blocks counts this many times: the source
// has next to none there, and SSIM takes it as noise.
constexpr float within_weight = 2.0F;

// SSIM's constants for the screen's range, 0..0xAA.
constexpr float c1 = (0.01F * paper) * (0.01F * paper);
// For a range of 170, c1 is 2.89 and c2 is 26.01. They keep both quotients in add_structure()
// finite for a black, flat cell, whose means and variances are zero.
constexpr float c2 = (0.03F * paper) * (0.03F * paper);

constexpr std::size_t structure = Glyphs::structure;
constexpr std::size_t tone = Glyphs::tone;

// Divides by n, not n - 1, and expects the mean of these same n values: 0 and 170 with mean 85
// give 7225.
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
        // The scoring loops run over the whole stride, so the per-glyph arrays are that long; the
        // picking of the best looks only at the first count() entries.
        dots_[d].resize(glyphs.stride());
        bleed_dots_[d].resize(glyphs.stride());
        bleed_[d].resize(static_cast<std::size_t>(features_));
    }
    held_.resize(values);
    raw_.resize(values);
    chosen_.resize(cells);
    bytes_.resize(cells);
    scores_.resize(glyphs.stride());
}

// The blocks' means before the blur, for what the neighbours bring.
void Chooser::measure_unblurred(std::span<const float> target) {
    const int across = glyphs_.blocks_across();
    const int cw = glyphs_.cell_width();
    const int ch = glyphs_.cell_height();
    const int width = columns_ * cw;
    // The loop below adds into raw_, so the last picture's means must go first.
    std::fill(raw_.begin(), raw_.end(), 0.0F);
    // Each pixel adds its part of the mean, so a block whose pixels are all 170 ends at 170 with
    // no division afterwards.
    const float share = 1.0F / static_cast<float>(Glyphs::block_width * Glyphs::block_height);
    for (int y = 0; y < rows_ * ch; ++y) {
        const float *line =
            target.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const int row = y / ch;
        const int by = (y % ch) / Glyphs::block_height;
        for (int x = 0; x < width; ++x) {
            const int col = x / cw;
            const int bx = (x % cw) / Glyphs::block_width;
            // Cell first, then block within it. With 80 columns, 8 features and 2 blocks across,
            // row 1, col 3, by 2, bx 1 lands at 83 * 8 + 5 = 669.
            raw_[static_cast<std::size_t>((row * columns_ + col) * features_ + by * across + bx)] +=
                line[x] * share;
        }
    }
}

// The blurred blocks of distance d, from rows of blocks into cell by cell.
void Chooser::gather_blocks(std::size_t d) {
    const int across = glyphs_.blocks_across();
    const int down = glyphs_.blocks_down();
    const auto blocks_in_row = static_cast<std::size_t>(columns_ * across);
    for (int row = 0; row < rows_; ++row) {
        for (int by = 0; by < down; ++by) {
            // Here row * down + by counts rows of blocks from the top of the picture, each
            // columns_ * across values long.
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

// Covers every cell on each picture, as is_still() needs the fresh blocks to decide which cells
// can be skipped.
void Chooser::measure(std::span<const float> target) {
    measure_unblurred(target);
    for (std::size_t d = 0; d < distances; ++d) {
        blurs_[d].apply(target, seen_[d]);
        gather_blocks(d);
    }
}

// The Cell returned points into blocks_ and bleed_ and owns nothing; the next call overwrites the
// bleed it refers to.
Chooser::Cell Chooser::cell_at(std::size_t cell) const {
    Cell c{};
    const float *raw = raw_.data() + cell * static_cast<std::size_t>(features_);
    for (std::size_t d = 0; d < distances; ++d) {
        const float *f = blocks_[d].data() + cell * static_cast<std::size_t>(features_);
        c.blocks[d] = f;
        c.mean[d] = std::accumulate(f, f + features_, 0.0F) / static_cast<float>(features_);
        c.texture[d] = variance_of(f, features_, c.mean[d]);
        const float *w = glyphs_.spread(d).data();
        float bs = 0;
        float bq = 0;
        float bd = 0;
        for (int k = 0; k < features_; ++k) {
            float alone = 0;
            for (int j = 0; j < features_; ++j) {
                // Row k of the weights says how much each of the cell's own unblurred blocks gives
                // to blurred block k.
                alone += w[k * features_ + j] * raw[j];
            }
            // A block blurred to 60 that would be 40 among copies of its own cell gets 20 from the
            // neighbours. The value is negative where they are darker than the cell.
            const float o = f[k] - alone;
            bleed_[d][static_cast<std::size_t>(k)] = o;
            bs += o;
            bq += o * o;
            bd += o * f[k];
        }
        c.bleed[d] = bleed_[d].data();
        c.bleed_sum[d] = bs;
        c.bleed_squares[d] = bq;
        c.bleed_dot[d] = bd;
    }
    // Sum of (o - f)²: what the tone's squared differences come to besides
    // the glyph's own terms.
    float e = 0;
    for (int k = 0; k < features_; ++k) {
        const float r = c.bleed[tone][k] - c.blocks[tone][k];
        e += r * r;
    }
    c.tone_error = e;
    return c;
}

// Each glyph's products with the cell's blocks and with what the neighbours
// bring, at each distance.
void Chooser::dot_products(const Cell &c) const {
    const std::size_t n = glyphs_.stride();
    for (std::size_t d = 0; d < distances; ++d) {
        float *dot = dots_[d].data();
        float *bleed_dot = bleed_dots_[d].data();
        std::fill(dot, dot + n, 0.0F);
        std::fill(bleed_dot, bleed_dot + n, 0.0F);
        // The blocks are the outer loop because feature(d, k) holds one block's value for all
        // glyphs in a row, so the inner loop runs straight through memory.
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
}

// SSIM at the structure's distance, estimated on the cell's blocks. The
// loops over the glyphs are kept plain for the compiler's vectors.
void Chooser::add_structure(const Cell &c) const {
    const std::size_t n = glyphs_.stride();
    const float inv_n = 1.0F / static_cast<float>(features_);
    float *scores = scores_.data();
    const float *dot = dots_[structure].data();
    const float *bleed_dot = bleed_dots_[structure].data();
    const float *sum = glyphs_.block_sum(structure).data();
    const float *squares = glyphs_.block_squares(structure).data();
    const float *within = glyphs_.within(structure).data();
    const float m = c.mean[structure];
    const float bleed_sum = c.bleed_sum[structure];
    const float bleed_squares = c.bleed_squares[structure];
    const float bleed_source = c.bleed_dot[structure];
    const float texture = c.texture[structure];
    for (std::size_t i = 0; i < n; ++i) {
        // The glyph is shown as g + o, block by block, so the sums of the two simply add.
        const float shown_mean = (sum[i] + bleed_sum) * inv_n;
        // Mean of squares less square of the mean, with the sum of (g + o)² expanded to g² + 2 g o
        // + o². Only the middle term needs a product per glyph and cell.
        const float shown_variance = (squares[i] + 2 * bleed_dot[i] + bleed_squares) * inv_n -
                                     shown_mean * shown_mean + within_weight * within[i];
        const float covariance = (dot[i] + bleed_source) * inv_n - m * shown_mean;
        // A source mean of 85 shown as 170 gives 28902.89 / 36127.89, about 0.8.
        const float l = (2 * m * shown_mean + c1) / (m * m + shown_mean * shown_mean + c1);
        scores[i] = l * (2 * covariance + c2) / (texture + shown_variance + c2);
    }
}

// The tone's squared differences on the blocks at its distance, the glyph
// shown as g + o against the source's f: sum of g² + 2 g (o - f) + (o - f)².
void Chooser::add_tone(const Cell &c) const {
    const std::size_t n = glyphs_.stride();
    // Dividing by the number of blocks makes the sum a mean. With paper at 170, a glyph 17 off in
    // every block has E = 0.01 and loses 0.2, ten times keep_margin.
    const float scale = tone_weight / (static_cast<float>(features_) * paper * paper);
    float *scores = scores_.data();
    const float *dot = dots_[tone].data();
    const float *bleed_dot = bleed_dots_[tone].data();
    const float *squares = glyphs_.block_squares(tone).data();
    // The same for every glyph of the cell, so it moves all scores together and changes neither
    // their order nor the gaps between them.
    const float rest = c.tone_error;
    for (std::size_t i = 0; i < n; ++i) {
        scores[i] -= scale * (squares[i] + 2 * (bleed_dot[i] - dot[i]) + rest);
    }
}

std::size_t Chooser::likest(const Cell &c) const {
    dot_products(c);
    add_structure(c);
    add_tone(c);
    const float *scores = scores_.data();
    // On equal scores the glyph with the lowest index wins.
    return static_cast<std::size_t>(std::max_element(scores, scores + glyphs_.count()) - scores);
}

// Whether every block of the cell, and their mean, are where they were
// when its glyph was chosen.
bool Chooser::is_still(std::size_t cell) const {
    const float *f = blocks_[structure].data() + cell * static_cast<std::size_t>(features_);
    const float *held = held_.data() + cell * static_cast<std::size_t>(features_);
    float drift = 0;
    for (int k = 0; k < features_; ++k) {
        const float moved = f[k] - held[k];
        if (std::fabs(moved) > still_tolerance) {
            return false;
        }
        // Signed, so opposite moves cancel. With 8 blocks, all of them up by 1.5 pass the test
        // above but drift by 12, over the limit of 8; half up and half down drift by 0.
        drift += moved;
    }
    return std::fabs(drift) <= still_mean_tolerance * static_cast<float>(features_);
}

void Chooser::choose_cell(std::size_t cell) {
    const std::size_t best = likest(cell_at(cell));
    if (kept_ > 0) {
        // Has to follow likest(), whose scores for this cell it sorts.
        keep_likest_of(cell);
    }
    // Before the first choice chosen_ holds only zeros, so its score means nothing. Later, with a
    // best of 0.90, a glyph at 0.885 stays and one at 0.87 is replaced.
    if (first_ || scores_[chosen_[cell]] < scores_[best] - keep_margin) {
        chosen_[cell] = best;
    }
    // Renewed even when the old glyph is kept. Skipped cells don't get here, so a slow fade adds
    // up against the held blocks until it passes a tolerance.
    const float *f = blocks_[structure].data() + cell * static_cast<std::size_t>(features_);
    std::copy(f, f + features_, held_.data() + cell * static_cast<std::size_t>(features_));
    const unsigned char byte = glyphs_.byte(chosen_[cell]);
    // Must come before bytes_ is overwritten, as it compares with the previous picture's byte.
    changed_ += (!first_ && byte != bytes_[cell]) ? 1 : 0;
    bytes_[cell] = byte;
}

std::span<const unsigned char> Chooser::choose(std::span<const float> target) {
    measure(target);
    changed_ = 0;
    for (std::size_t cell = 0; cell < bytes_.size(); ++cell) {
        // A skipped cell keeps its glyph, byte and held blocks, and doesn't count as changed.
        if (first_ || !is_still(cell)) {
            choose_cell(cell);
        }
    }
    first_ = false;
    // A view of bytes_, which the next choose() or take() writes over.
    return bytes_;
}

// Asking for more glyphs than there are gives them all; 0 turns the keeping off. The converter
// calls this before the first choose(), when no cell is skipped, so every cell's list is filled.
void Chooser::keep_likest(std::size_t k) {
    kept_ = std::min(k, glyphs_.count());
    likest_.assign(bytes_.size() * kept_, 0);
    order_.resize(glyphs_.count());
}

void Chooser::keep_likest_of(std::size_t cell) {
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    const auto kept = static_cast<std::ptrdiff_t>(kept_);
    // Only the first kept_ places are put in order, which is cheaper than sorting every glyph for
    // each cell.
    std::partial_sort(order_.begin(), order_.begin() + kept, order_.end(),
                      [this](std::size_t a, std::size_t b) { return scores_[a] > scores_[b]; });
    std::copy_n(order_.begin(), kept, likest_.begin() + static_cast<std::ptrdiff_t>(cell * kept_));
}

// Expects one valid glyph index per cell and checks neither. The held blocks and the changed count
// stay as choose() left them.
std::span<const unsigned char> Chooser::take(std::span<const std::size_t> glyphs) {
    std::copy(glyphs.begin(), glyphs.end(), chosen_.begin());
    for (std::size_t cell = 0; cell < bytes_.size(); ++cell) {
        bytes_[cell] = glyphs_.byte(chosen_[cell]);
    }
    return bytes_;
}

} // namespace make
