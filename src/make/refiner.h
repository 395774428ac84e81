// A still picture's glyphs, chosen cell by cell (chooser.h), improved
// against the likeness itself (likeness.h): cell after cell takes whichever
// of a few glyphs raises the structure's SSIM map and lowers the tone's
// squared differences most, the two weighed together, measured on the
// pixels the change reaches (ssim_map.h, error_map.h), for a few rounds or
// until no cell gains.
//
// The weight of the tone is then set for the picture: the tone is held to
// the naive shading's (each cell the one of space, ░, ▒, ▓ and █ nearest its
// tone, shading.h), a little less at most. A picture whose tone falls short
// is refined again from the chooser's glyphs with the tone weighed twice as
// much; one whose tone is well above it, with half the weight, for more
// structure, kept only if its tone still holds.
//
// The chooser judges a cell on its own blocks; the likeness's window sees
// across cells. Along an edge the chooser takes a glyph's light part (▐, ▓)
// for the light side of the cell, where the window finds it noise against
// the ink beside: the refiner gives such a cell its neighbour's full block.
#pragma once

#include "error_map.h"
#include "glyphs.h"
#include "ssim_map.h"

#include <optional>
#include <span>
#include <vector>

namespace make {

class Refiner {
  public:
    // A cell tries the chooser's likest glyphs for it (the chooser's
    // estimate puts the full block far down beside an edge), the glyphs of
    // the eight cells around it, and the plain paper and ink.
    static constexpr std::size_t likest_tried = 3;
    // The picture is gone over at most this many times; after the first,
    // only the cells beside one that changed.
    static constexpr int rounds = 3;
    // The tone's weight against the structure's, first; then halved or
    // doubled, refined afresh each time, this many times at most.
    static constexpr double first_tone_weight = 10;
    static constexpr int reweighings = 3;
    // How far below the naive shading's the tone may fall (dB), and how far
    // above it a tone is worth trading for structure.
    static constexpr double tone_allowance = 0.5;
    static constexpr double tone_to_spare = 2.0;

    Refiner(const Glyphs &glyphs, int columns, int rows);

    // cells: each cell's glyph, changed in place; likest: each cell's
    // likest_tried likest glyphs; target: the picture's tones, as for the
    // chooser. Returns how many cells changed.
    int refine(std::span<const float> target, std::span<std::size_t> cells,
               std::span<const std::size_t> likest);

    // The picture as it stands, as likeness() measures it: the tone (dB)
    // and the structure.
    [[nodiscard]] double tone() const;
    [[nodiscard]] double structure() const;

  private:
    // One refinement with the tone weighed so, from the chooser's glyphs.
    struct Attempt {
        double weight;
        std::vector<std::size_t> cells;
        double error; // the tone's squared differences
        double structure;
    };
    Attempt attempt(std::span<const float> target, std::span<const std::size_t> start,
                    std::span<const std::size_t> likest, double weight);
    // Gives the cells the attempt's glyphs; returns how many changed.
    int take(const Attempt &chosen, std::span<std::size_t> cells);
    void run_rounds(std::span<std::size_t> cells, std::span<const std::size_t> likest);
    // The glyphs a cell tries, in tried_.
    void gather(std::span<const std::size_t> cells, std::span<const std::size_t> likest, int column,
                int row);
    // Tries them; returns whether the cell changed.
    bool improve(std::span<std::size_t> cells, int column, int row);
    void stir(int column, int row);

    const Glyphs &glyphs_;
    int columns_;
    int rows_;
    SsimMap structure_;
    ErrorMap tone_;
    double tone_weight_ = 0; // per squared difference, in the SSIM map's units
    double tone_sum_ = 0;    // the maps' sums of the glyphs refine() gave
    double structure_sum_ = 0;
    std::vector<std::size_t> plain_;
    std::vector<std::size_t> tried_;
    std::vector<char> stirred_; // to try (again)
};

} // namespace make
