// The glyphs a picture is made of, as the PC's screen shows them: every byte
// the player draws as a glyph (all but those that act: NUL, BEL, BS, TAB,
// LF, CR and Ctrl-Z), painted black on light grey by the VGA's painter, and
// measured as the chooser sees them from its two distances (the structure's
// and the tone's, likeness.h): blurred by Gaussians of the sigmas below, the
// means of small blocks of their pixels and the variance of their pixels
// within those blocks; and their mean tone.
#pragma once

#include "vga/canvas.h"
#include "vga/cell_painter.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace make {

// The screen's two tones: black glyphs on light grey.
constexpr std::uint8_t ink = 0x00;
constexpr std::uint8_t paper = 0xAA;
// The attribute the player draws pictures in (its light grey background
// with blink set reads as light grey on the VGA).
constexpr std::uint8_t picture_attribute = 0x70;

// Whether the player draws byte b as a glyph rather than acting on it.
bool is_glyph_byte(unsigned char b);

class Glyphs {
  public:
    // A cell's block is block_width x block_height pixels. (Finer blocks
    // measured no better: the blur has smoothed them.)
    static constexpr int block_width = 3;
    static constexpr int block_height = 4;
    // The likeness's two distances (likeness.h): the structure's blur and
    // the tone's, indexed by the two names after them.
    static constexpr std::array<float, 2> sigmas = {2.0F, 4.0F};
    static constexpr std::size_t structure = 0;
    static constexpr std::size_t tone = 1;
    static constexpr std::size_t distances = sigmas.size();
    static constexpr float truncate = 3.0F;

    explicit Glyphs(const vga::CellPainter &painter);

    [[nodiscard]] int cell_width() const { return cell_width_; }
    [[nodiscard]] int cell_height() const { return cell_height_; }
    [[nodiscard]] int blocks_across() const { return cell_width_ / block_width; }
    [[nodiscard]] int blocks_down() const { return cell_height_ / block_height; }
    [[nodiscard]] int features() const { return blocks_across() * blocks_down(); }

    // The distinct pictures among the glyph bytes, one byte each (the
    // plainest: ASCII first, the control glyphs last).
    [[nodiscard]] std::size_t count() const { return bytes_.size(); }
    // Rounded up for whole vectors; the padding never wins.
    [[nodiscard]] std::size_t stride() const { return stride_; }
    [[nodiscard]] unsigned char byte(std::size_t g) const { return bytes_[g]; }
    // Block k's mean of every glyph, stride() of them, 0..0xAA, the glyph
    // among copies of itself blurred by sigmas[d].
    [[nodiscard]] std::span<const float> feature(std::size_t d, int k) const {
        return std::span<const float>(by_feature_[d])
            .subspan(static_cast<std::size_t>(k) * stride_, stride_);
    }
    // Each glyph's mean tone.
    [[nodiscard]] std::span<const float> mean() const { return mean_; }
    // The sum and the sum of squares of each glyph's blocks at sigmas[d],
    // and the variance of its pixels within its blocks.
    [[nodiscard]] std::span<const float> block_sum(std::size_t d) const { return block_sum_[d]; }
    [[nodiscard]] std::span<const float> block_squares(std::size_t d) const {
        return block_squares_[d];
    }
    [[nodiscard]] std::span<const float> within(std::size_t d) const { return within_[d]; }
    // What block j of a cell, of tone 1 (the rest 0), gives block k when
    // the cell is blurred by sigmas[d] among copies of itself:
    // spread(d)[k * features() + j].
    [[nodiscard]] std::span<const float> spread(std::size_t d) const { return spread_[d]; }
    // Glyph g's pixels as the screen shows them, ink or paper, row by row.
    [[nodiscard]] std::span<const float> picture(std::size_t g) const {
        const auto size = static_cast<std::size_t>(cell_width_ * cell_height_);
        return std::span<const float>(pictures_).subspan(g * size, size);
    }
    // Which glyph a byte is drawn as (the index of its picture).
    [[nodiscard]] std::size_t index_of(unsigned char b) const { return index_of_[b]; }

  private:
    // A glyph as measured from one distance, before the glyphs are laid out
    // side by side.
    struct Measured {
        std::vector<float> blocks;
        float within;
    };
    void paint_all(const vga::CellPainter &painter);
    [[nodiscard]] Measured measure(std::size_t g, std::size_t d) const;
    void lay_out(std::size_t d, const std::vector<Measured> &measured);
    void measure_spread(std::size_t d);
    // A blurred cell's mean in each block.
    [[nodiscard]] std::vector<float> block_means(const std::vector<float> &seen_from) const;
    [[nodiscard]] std::vector<float> tiled_blur(const std::vector<float> &cell, float s) const;

    int cell_width_;
    int cell_height_;
    std::size_t stride_ = 0;
    std::vector<unsigned char> bytes_;
    std::vector<float> pictures_;
    std::array<std::vector<float>, distances> by_feature_;
    std::vector<float> mean_;
    std::array<std::vector<float>, distances> block_sum_;
    std::array<std::vector<float>, distances> block_squares_;
    std::array<std::vector<float>, distances> within_;
    std::array<std::vector<float>, distances> spread_;
    std::array<std::size_t, 256> index_of_{};
};

} // namespace make
