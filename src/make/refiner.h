// A still picture's glyphs, chosen cell by cell (chooser.h), improved
// against the likeness itself (likeness.h): cell after cell takes whichever
// of a few glyphs raises the SSIM maps' sum at the three distances most,
// measured on the pixels the change reaches (ssim_map.h), for a few rounds
// or until no cell gains.
//
// The chooser judges a cell on its own blocks; the likeness's window sees
// across cells. Along an edge the chooser takes a glyph's light part (▐, ▓)
// for the light side of the cell, where the window finds it noise against
// the ink beside: the refiner gives such a cell its neighbour's full block.
#pragma once

#include "glyphs.h"
#include "ssim_map.h"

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

    Refiner(const Glyphs &glyphs, int columns, int rows);

    // cells: each cell's glyph, changed in place; likest: each cell's
    // likest_tried likest glyphs; target: the picture's tones, as for the
    // chooser. Returns how many cells changed.
    int refine(std::span<const float> target, std::span<std::size_t> cells,
               std::span<const std::size_t> likest);

    // The likeness of the picture as it stands (as likeness() measures it).
    [[nodiscard]] double likeness() const;

  private:
    // The glyphs a cell tries, in tried_.
    void gather(std::span<const std::size_t> cells, std::span<const std::size_t> likest, int column,
                int row);
    // Tries them; returns whether the cell changed.
    bool improve(std::span<std::size_t> cells, int column, int row);
    void stir(int column, int row);

    int columns_;
    int rows_;
    std::vector<SsimMap> maps_; // one a distance
    std::vector<std::size_t> plain_;
    std::vector<std::size_t> tried_;
    std::vector<char> stirred_; // to try (again)
};

} // namespace make
