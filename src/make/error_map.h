// The squared differences of the screen's picture and its source, both
// blurred by a Gaussian of sigma, as the tone's PSNR takes them
// (likeness.h), kept up to date as cells change glyphs: what a new glyph
// in one cell would gain is measured on the pixels its blur reaches.
#pragma once

#include "cell_blur.h"

#include <span>
#include <vector>

namespace make {

class ErrorMap {
  public:
    ErrorMap(const Glyphs &glyphs, int columns, int rows, float sigma);

    // The picture of these glyphs (one a cell, row by row) against source.
    void start(std::span<const std::size_t> cells, std::span<const float> source);

    // The squared differences summed over every pixel, and how many they are.
    [[nodiscard]] double sum() const;
    [[nodiscard]] long counted() const;

    // The squared differences summed where a change at (column, row) reaches:
    // the most it could take away.
    [[nodiscard]] double headroom(int column, int row) const;
    // How much the sum would fall if the glyph at (column, row) became `to`.
    [[nodiscard]] double gain(int column, int row, std::size_t to);
    // Makes that change.
    void change(int column, int row, std::size_t to);

  private:
    double measure(int column, int row, std::size_t to, const Box &box);

    CellBlur blur_;
    int columns_;
    std::vector<std::size_t> cells_;
    std::vector<float> difference_; // the blurred shown less the blurred source
    std::vector<float> delta_;      // a change measured, over its box
};

} // namespace make
