/*
 * Holds the blurred picture of the current glyphs less the blurred source, and tells how swapping
 * one cell's glyph alters the sum of its squares. After start() has set both, gain() prices a swap
 * without making it and change() makes it. Both work only on the box that the cell's blur reaches,
 * and share delta_ as scratch.
 */
#include "error_map.h"

#include <algorithm>
#include <numeric>

namespace make {

// delta_ is sized once, from a patch, so no box may hold more values than that.
ErrorMap::ErrorMap(const Glyphs &glyphs, int columns, int rows, float sigma)
    : blur_(glyphs, columns, rows, sigma), columns_(columns),
      cells_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)),
      delta_(blur_.patch_of(0).size()) {}

void ErrorMap::start(std::span<const std::size_t> cells, std::span<const float> source) {
    std::copy(cells.begin(), cells.end(), cells_.begin());
    difference_ = blur_.blurred(cells_);
    const std::vector<float> target = blur_.blurred_source(source);
    for (std::size_t i = 0; i < difference_.size(); ++i) {
        difference_[i] -= target[i];
    }
}

double ErrorMap::sum() const {
    return std::accumulate(difference_.begin(), difference_.end(), 0.0,
                           [](double total, float d) { return total + double{d} * d; });
}

long ErrorMap::counted() const {
    return static_cast<long>(difference_.size());
}

// No swap in this cell can gain more than this: at best it brings every difference in its reach to
// zero.
double ErrorMap::headroom(int column, int row) const {
    const Box box = blur_.reach_of(column, row);
    const int width = blur_.picture().width;
    double room = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        const float *line = difference_.data() + at(0, y, width);
        float row_room = 0;
        for (int x = box.x0; x < box.x1; ++x) {
            row_room += line[x] * line[x];
        }
        room += row_room;
    }
    return room;
}

// The change's blur into delta_; returns how much it takes off the sum.
double ErrorMap::measure(int column, int row, std::size_t to, const Box &box) {
    // Reads the glyph now in the cell, so cells_ must still hold the old one.
    const std::size_t from = cells_[static_cast<std::size_t>(row * columns_ + column)];
    std::fill_n(delta_.begin(), box.width() * box.height(), 0.0F);
    blur_.add_change(column, row, from, to, box, delta_.data());
    const int width = blur_.picture().width;
    double gain = 0;
    for (int y = 0; y < box.height(); ++y) {
        const float *e = difference_.data() + at(box.x0, box.y0 + y, width);
        const float *d = delta_.data() + at(0, y, box.width());
        float row_gain = 0;
        for (int x = 0; x < box.width(); ++x) {
            // This is e² - (e + d)². With e = 10 and d = -4 it gives 64, that is 100 - 36.
            row_gain -= d[x] * (2 * e[x] + d[x]);
        }
        gain += row_gain;
    }
    return gain;
}

// Positive when the swap brings the picture closer to the source, negative when it takes it
// further away.
double ErrorMap::gain(int column, int row, std::size_t to) {
    if (cells_[static_cast<std::size_t>(row * columns_ + column)] == to) {
        return 0;
    }
    return measure(column, row, to, blur_.reach_of(column, row));
}

void ErrorMap::change(int column, int row, std::size_t to) {
    std::size_t &cell = cells_[static_cast<std::size_t>(row * columns_ + column)];
    if (cell == to) {
        return;
    }
    const Box box = blur_.reach_of(column, row);
    // Measured again, since delta_ holds whichever swap was priced last.
    measure(column, row, to, box);
    const int width = blur_.picture().width;
    for (int y = 0; y < box.height(); ++y) {
        float *e = difference_.data() + at(box.x0, box.y0 + y, width);
        const float *d = delta_.data() + at(0, y, box.width());
        for (int x = 0; x < box.width(); ++x) {
            e[x] += d[x];
        }
    }
    cell = to;
}

} // namespace make
