// Chooses each cell's glyph for a picture: the glyph whose blocks come
// nearest the source's under it (least squares on the blocks' means), with
// the cells' mean tone error carried on to the cells not yet chosen (Floyd
// and Steinberg's weights), so that areas keep their tone.
//
// From one picture to the next a cell keeps its glyph while its source is
// still (every block within a few levels of what it was when the glyph was
// chosen), and while the glyph it has stays nearly as good as the best: a
// still part of a video keeps its glyphs, and the player sends nothing for
// it.
#pragma once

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
    [[nodiscard]] std::size_t nearest(const float *f, float carry) const;
    [[nodiscard]] float distance(const float *f, float carry, std::size_t g) const;

    const Glyphs &glyphs_;
    int columns_;
    int rows_;
    int features_;
    std::vector<float> blocks_; // the source's, cell by cell
    std::vector<float> held_;   // the source's when each cell's glyph was chosen
    std::vector<float> carry_;  // the tone error each cell receives
    std::vector<std::size_t> chosen_;
    std::vector<unsigned char> bytes_;
    mutable std::vector<float> scores_;
    bool first_ = true;
    int changed_ = 0;
};

} // namespace make
