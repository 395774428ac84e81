// Chooses each cell's glyph for a picture: the glyph nearest the source
// under it, both seen from a little way off (blurred by a Gaussian of
// Glyphs::sigma), by least squares on the means of the cell's blocks.
//
// (Carrying each cell's tone error on to its neighbours, as an error
// diffusion does, measured worse on every scale: the SSIM of a textured
// area is lower than that of a flat one a little off in tone.)
//
// From one picture to the next a cell keeps its glyph while its source is
// still (every block within a few levels of what it was when the glyph was
// chosen), and while the glyph it has stays nearly as near as the best: a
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
    void measure(std::span<const float> target);
    // The nearest glyph to the blocks f, and its distance.
    [[nodiscard]] std::size_t nearest(const float *f) const;
    [[nodiscard]] float distance(const float *f, std::size_t g) const;

    const Glyphs &glyphs_;
    int columns_;
    int rows_;
    int features_;
    BlockBlur blur_;
    std::vector<float> seen_;   // the source's blocks, row by row of blocks
    std::vector<float> blocks_; // the same, cell by cell
    std::vector<float> held_;   // the source's when each cell's glyph was chosen
    std::vector<std::size_t> chosen_;
    std::vector<unsigned char> bytes_;
    mutable std::vector<float> scores_;
    bool first_ = true;
    int changed_ = 0;
};

} // namespace make
