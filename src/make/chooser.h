// Chooses each cell's glyph for a picture: the glyph that keeps the
// picture's tone and draws its structure as the likeness measures them
// (likeness.h), estimated on the cell alone:
//
//   l s - tone_weight E,   l = (2 m g + C1) / (m² + g² + C1),
//                          s = (2 cov + C2) / (t + T + C2)
//
// At the structure's distance (a blur of sigma 2): m, g the means of the
// cell's blocks, of the source and of the glyph as it would be shown there;
// cov their covariance on the blocks; t, T their textures (the variance of
// the source's blocks, of the glyph's blocks plus twice that within them).
// At the tone's (sigma 4): E the mean squared difference of the shown
// blocks and the source's, over the range squared. The structure alone
// takes a flat area far off in tone for more alike than a texture of the
// right tone (flat paper over a mid grey scores 0.8); the tone term holds
// each cell to its tone, and among glyphs of about that tone the structure
// chooses.
//
// The glyph is blurred among copies of itself (measured once), and what its
// real neighbours bring instead is taken from the source: each block's blur
// less the blur of the cell's own unblurred blocks among copies of
// themselves. Beside an edge a cell of ink then looks as the source does
// there, lit a little by the light side, rather than far darker than the
// blurred source.
//
// From one picture to the next a cell keeps its glyph while its source is
// still (every block within a few levels of what it was when the glyph was
// chosen, and their mean within one), and while the glyph it has stays within a small margin of the
// best: a still part of a video keeps its glyphs, and the player sends
// nothing for it, while what moves or fades is drawn as a fresh choice
// would draw it.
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
    // How far the mean of a cell's blocks may move and leave it still: a
    // fade moves every block a little, together, where noise moves each
    // its own way.
    static constexpr float still_mean_tolerance = 1.0F;
    // The tone term's weight against the structure's.
    static constexpr float tone_weight = 20.0F;
    // A cell whose source moved keeps its glyph while the glyph's score is
    // within this of the best one's: no flicker between two glyphs nearly
    // as good, and no more (a wider margin froze fades and moving greys).
    static constexpr float keep_margin = 0.02F;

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
        float tone_error; // the squared differences of bleed and blocks at the tone's distance
    };
    void measure(std::span<const float> target);
    void measure_unblurred(std::span<const float> target);
    void gather_blocks(std::size_t d);
    [[nodiscard]] Cell cell_at(std::size_t cell) const;
    [[nodiscard]] bool is_still(std::size_t cell) const;
    void choose_cell(std::size_t cell);
    // The likest glyph; every glyph's score left in scores_.
    [[nodiscard]] std::size_t likest(const Cell &c) const;
    void dot_products(const Cell &c) const;
    void add_structure(const Cell &c) const;
    void add_tone(const Cell &c) const;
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
    std::vector<float> held_; // the blocks (the structure's) when each cell's glyph was chosen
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
