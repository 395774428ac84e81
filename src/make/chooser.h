// Chooses each cell's glyph for a picture: the glyph most like the source
// under it as SSIM sees them from the three distances of the likeness
// measured (blurs of sigma 1, 2 and 4 pixels), estimated on the cell alone:
//
//   l1 s1 + l2 s2 + l2,   lN = (2 mN gN + C1) / (mN² + gN² + C1),
//                         sN = (2 covN + C2) / (tN + TN + C2)
//
// mN, gN the means of the cell's blocks blurred by sigma N, of the source
// and of the glyph as it would be shown there; covN their covariance on the
// blocks; tN, TN their textures (the variance of the source's blocks, of the
// glyph's blocks plus twice that within them). A flat area a little off in
// tone is thus more alike than a texture of the right tone, as SSIM takes
// it. At sigma 4 only the tone is left of a cell (sigma 2's stands in).
//
// The glyph is blurred among copies of itself (measured once), and what its
// real neighbours bring instead is taken from the source: each block's blur
// less the blur of the cell's own unblurred blocks among copies of
// themselves. Beside an edge a cell of ink then looks as the source does
// there, lit a little by the light side, rather than far darker than the
// blurred source (which chose lighter glyphs along every edge: 0.903 for
// the horse's silhouette, now 0.915, and better on every photo).
//
// (Least squares on the blocks, with or without the cells' tone error
// carried on to their neighbours, measured 0.06 lower on the mean.)
//
// From one picture to the next a cell keeps its glyph while its source is
// still (every block within a few levels of what it was when the glyph was
// chosen), and while the glyph it has stays nearly as alike as the best: a
// still part of a video keeps its glyphs, and the player sends nothing for
// it.
//
// A still picture's choice is then refined against the likeness itself
// (refiner.h), from each cell's likest glyphs kept here.
#pragma once

#include "blur.h"
#include "glyphs.h"

#include <array>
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

    // From the next choose() on, each cell's k likest glyphs are kept (the
    // likest first), for a refiner to try.
    void keep_likest(std::size_t k);
    // Those of each cell, cell by cell, k a cell.
    [[nodiscard]] std::span<const std::size_t> likest() const { return likest_; }
    // The glyph each cell has (an index of the glyphs).
    [[nodiscard]] std::span<const std::size_t> chosen() const { return chosen_; }
    // Gives the cells of the picture just chosen these glyphs instead (a
    // choice refined); returns the bytes.
    std::span<const unsigned char> take(std::span<const std::size_t> glyphs);

  private:
    static constexpr std::size_t distances = Glyphs::distances;
    // A cell of the source from each distance.
    struct Cell {
        std::array<const float *, distances> blocks;
        std::array<float, distances> mean;
        std::array<float, distances> texture;
        // What the neighbours' blur brings into each block (the blocks less
        // the cell's own pixels blurred alone), its sum, sum of squares and
        // its products with the blocks.
        std::array<const float *, distances> bleed; // in bleed_, the cell's last measured
        std::array<float, distances> bleed_sum;
        std::array<float, distances> bleed_squares;
        std::array<float, distances> bleed_dot;
    };
    void measure(std::span<const float> target);
    [[nodiscard]] Cell cell_at(std::size_t cell) const;
    // The likest glyph; every glyph's likeness left in scores_.
    [[nodiscard]] std::size_t likest(const Cell &c) const;
    // Keeps the cell's kept_ likest glyphs from scores_.
    void keep_likest_of(std::size_t cell);

    const Glyphs &glyphs_;
    int columns_;
    int rows_;
    int features_;
    std::vector<BlockBlur> blurs_;                     // one a distance
    std::array<std::vector<float>, distances> seen_;   // row by row of blocks
    std::array<std::vector<float>, distances> blocks_; // cell by cell
    std::vector<float> raw_;                           // cell by cell, the blocks' means unblurred
    mutable std::array<std::vector<float>, distances> bleed_;
    mutable std::array<std::vector<float>, distances> bleed_dots_;
    std::vector<float> held_; // the blocks (nearest) when each cell's glyph was chosen
    std::vector<std::size_t> chosen_;
    std::vector<unsigned char> bytes_;
    mutable std::array<std::vector<float>, distances> dots_;
    mutable std::vector<float> scores_;
    std::size_t kept_ = 0; // likest glyphs kept a cell
    std::vector<std::size_t> likest_;
    std::vector<std::size_t> order_; // scratch for the likest
    bool first_ = true;
    int changed_ = 0;
};

} // namespace make
