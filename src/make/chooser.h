// Chooses each cell's glyph for a picture: the glyph most like the source
// under it as SSIM sees them from three distances (blurs of sigma 1, 2 and 4
// pixels), estimated on the cell alone:
//
//   l (1 + c1 + c2)
//
// where l compares the glyph's mean tone with the source's (all that is
// left at sigma 4), and c1, c2 their structure at sigma 1 and 2: twice their
// covariance on the means of the cell's blocks (blurred) against the sum of
// their textures (the variances of their blurred pixels; the source's
// taken on its blocks). A flat area a little off in tone is thus more alike
// than a texture of the right tone, as SSIM takes it.
//
// (Least squares on the blocks, with or without the cells' tone error
// carried on to their neighbours, measured 0.05 lower on the mean.)
//
// From one picture to the next a cell keeps its glyph while its source is
// still (every block within a few levels of what it was when the glyph was
// chosen), and while the glyph it has stays nearly as alike as the best: a
// still part of a video keeps its glyphs, and the player sends nothing for
// it.
#pragma once

#include "blur.h"
#include "glyphs.h"

#include <cstdint>
#include <span>
#include <vector>

namespace make {

class Chooser {
  public:
    // How far a block's mean may move (levels of 0..0xAA) and leave the cell
    // taken for still.
    static constexpr float still_tolerance = 3.0F;

    Chooser(const Glyphs &glyphs, int columns, int rows);

    // target: the picture's pixels (columns x rows cells of the glyphs'
    // size), each the tone the screen should show there, 0..0xAA.
    // Returns the bytes, row by row.
    std::span<const unsigned char> choose(std::span<const float> target);

    // Cells whose byte differs from the previous picture's.
    [[nodiscard]] int changed() const { return changed_; }

  private:
    struct Cell {
        const float *blocks; // at sigma
        float mean;
        float texture;        // the variance of the blocks at sigma
        float coarse_texture; // the same at coarse_sigma
        const float *coarse_blocks;
        float coarse_mean;
    };
    void measure(std::span<const float> target);
    [[nodiscard]] Cell cell_at(std::size_t cell) const;
    // The likest glyph.
    [[nodiscard]] std::size_t likest(const Cell &c) const;
    [[nodiscard]] float likeness(const Cell &c, std::size_t g) const;

    const Glyphs &glyphs_;
    int columns_;
    int rows_;
    int features_;
    BlockBlur near_;
    BlockBlur far_;
    std::vector<float> seen_;   // the source's blocks at sigma, row by row of blocks
    std::vector<float> coarse_; // the same at coarse_sigma
    std::vector<float> blocks_; // the blocks at sigma, cell by cell
    std::vector<float> coarse_textures_;
    std::vector<float> coarse_blocks_; // cell by cell
    mutable std::vector<float> coarse_dots_;
    std::vector<float> held_; // the blocks when each cell's glyph was chosen
    std::vector<std::size_t> chosen_;
    std::vector<unsigned char> bytes_;
    mutable std::vector<float> scores_;
    bool first_ = true;
    int changed_ = 0;
};

} // namespace make
