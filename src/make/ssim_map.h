// The SSIM map of the screen's picture against its source from one
// distance, as the likeness takes it (likeness.h: both blurred by a
// Gaussian of sigma, the window's means, variances and covariance at each
// pixel), kept up to date as cells change glyphs. What a new glyph in one
// cell would gain is measured on the pixels it reaches alone: its blur
// (cell_blur.h) and the window around that.
#pragma once

#include "cell_blur.h"

#include <span>
#include <vector>

namespace make {

class SsimMap {
  public:
    SsimMap(const Glyphs &glyphs, int columns, int rows, float sigma);

    // The picture of these glyphs (one a cell, row by row) against source
    // (its pixels, tones 0..0xAA).
    void start(std::span<const std::size_t> cells, std::span<const float> source);

    // The map's sum over the pixels counted, and how many they are.
    [[nodiscard]] double sum() const;
    [[nodiscard]] long counted() const;

    // The most any change at (column, row) could gain: SSIM is at most 1.
    [[nodiscard]] double headroom(int column, int row) const;
    // What the sum would gain if the glyph at (column, row) became `to`.
    [[nodiscard]] double gain(int column, int row, std::size_t to);
    // Makes that change.
    void change(int column, int row, std::size_t to);

  private:
    // The pixels one cell's change reaches: its blur's, within the picture,
    // and the window's around them, within the pixels counted.
    struct Reach {
        Box blur;
        Box window;
    };
    [[nodiscard]] Reach reach_of(int column, int row) const;
    void make_windowed_patches();
    void measure_map();
    // The steps of a change's measure, each into the scratch fields.
    void blur_change(int column, int row, std::size_t to, const Reach &r);
    void square_and_product(const Box &blur);
    void window_across(const Reach &r);
    void window_down(const Reach &r);
    [[nodiscard]] double map_after(const Box &window);
    // The change's share of the blur and of the window's sums; the gain.
    double measure(int column, int row, std::size_t to);
    void keep(const Reach &r);

    CellBlur blur_;
    int columns_;
    int width_;
    int height_;
    std::vector<float> window_;
    std::vector<float> windowed_; // each patch's window mean, the window's reach more each side
    std::vector<std::size_t> cells_;

    // Over the picture: the blurred picture shown and source, the window's
    // means of the shown, of its square and of its product with the source,
    // the source's mean and variance, and the map.
    std::vector<float> shown_, source_, mean_, square_, product_, source_mean_, source_variance_,
        map_;

    // A change measured: its blur; the shown's square and product it
    // changes, before the window, across, and after it; the mean's change;
    // the map after it.
    std::vector<float> delta_, square_field_, product_field_, square_across_, product_across_,
        mean_change_, square_change_, product_change_, after_;
};

} // namespace make
