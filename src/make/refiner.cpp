/*
 * Improves a picture's glyphs greedily against three SSIM maps, one a sigma. refine starts the
 * maps, then sweeps the cells row by row: gather collects a cell's candidates in tried_, improve
 * takes the one the maps say gains most, and stir marks the neighbourhood for another try. Cells
 * and maps must change together, since each gain is measured on the picture the maps hold.
 * likeness reads the same maps, so it needs a refine before it.
 */
#include "refiner.h"

#include "likeness.h"

#include <algorithm>

namespace make {
namespace {

// A change must gain more than this (of the maps' sums over some 260000
// pixels each) to be kept: less is the floats' noise.
constexpr double least_gain = 1e-3;

constexpr unsigned char space = 0x20;
constexpr unsigned char full_block = 0xDB;

} // namespace

Refiner::Refiner(const Glyphs &glyphs, int columns, int rows)
    : columns_(columns), rows_(rows), plain_{glyphs.index_of(space), glyphs.index_of(full_block)},
      stirred_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)) {
    for (const float sigma : Likeness::blurs) {
        maps_.emplace_back(glyphs, columns, rows, sigma);
    }
}

void Refiner::gather(std::span<const std::size_t> cells, std::span<const std::size_t> likest,
                     int column, int row) {
    const auto cell = static_cast<std::size_t>(row * columns_ + column);
    // likest is flat, likest_tried entries a cell: cell 5 owns entries 15 to 17.
    const auto own = likest.subspan(cell * likest_tried, likest_tried);
    tried_.assign(own.begin(), own.end());
    tried_.insert(tried_.end(), plain_.begin(), plain_.end());
    for (int r = std::max(0, row - 1); r <= std::min(rows_ - 1, row + 1); ++r) {
        for (int c = std::max(0, column - 1); c <= std::min(columns_ - 1, column + 1); ++c) {
            tried_.push_back(cells[static_cast<std::size_t>(r * columns_ + c)]);
        }
    }
    // unique drops only equal neighbours, so the sort must come first. Without it a glyph shared
    // by several cells around would be measured on all maps again and again.
    std::sort(tried_.begin(), tried_.end());
    tried_.erase(std::unique(tried_.begin(), tried_.end()), tried_.end());
}

bool Refiner::improve(std::span<std::size_t> cells, int column, int row) {
    // Nothing to gain where every map is at its best around the cell.
    double room = 0;
    for (const SsimMap &m : maps_) {
        room += m.headroom(column, row);
    }
    if (room <= least_gain) {
        return false;
    }
    const auto cell = static_cast<std::size_t>(row * columns_ + column);
    std::size_t best = cells[cell];
    // Starting at least_gain makes the threshold and the search one test. On a tie the lower glyph
    // index stays, as tried_ is sorted.
    double best_gain = least_gain;
    for (const std::size_t g : tried_) {
        if (g == cells[cell]) {
            continue;
        }
        // The gains are summed, so a glyph may lose at one distance if the others make up for it.
        double gain = 0;
        for (SsimMap &m : maps_) {
            gain += m.gain(column, row, g);
        }
        if (gain > best_gain) {
            best = g;
            best_gain = gain;
        }
    }
    if (best == cells[cell]) {
        return false;
    }
    for (SsimMap &m : maps_) {
        m.change(column, row, best);
    }
    cells[cell] = best;
    return true;
}

// The cell and those around it are worth trying again. (Farther cells share
// some of its pixels at the farthest distance, too little to matter: trying
// them too gained 0.0005 on the camera photo for a quarter more time.)
void Refiner::stir(int column, int row) {
    for (int r = std::max(0, row - 1); r <= std::min(rows_ - 1, row + 1); ++r) {
        for (int c = std::max(0, column - 1); c <= std::min(columns_ - 1, column + 1); ++c) {
            stirred_[static_cast<std::size_t>(r * columns_ + c)] = 1;
        }
    }
}

int Refiner::refine(std::span<const float> target, std::span<std::size_t> cells,
                    std::span<const std::size_t> likest) {
    for (SsimMap &m : maps_) {
        m.start(cells, target);
    }
    // Compared at the end, so a cell that changed and later changed back is not counted.
    const std::vector<std::size_t> before(cells.begin(), cells.end());
    std::fill(stirred_.begin(), stirred_.end(), 1);
    bool any = true;
    for (int round = 0; round < rounds && any; ++round) {
        any = false;
        for (int row = 0; row < rows_; ++row) {
            for (int column = 0; column < columns_; ++column) {
                char &stirred = stirred_[static_cast<std::size_t>(row * columns_ + column)];
                if (stirred == 0) {
                    continue;
                }
                // Cleared before the try, because stir sets it again for this very cell when it
                // changes. Stirred cells to the right or below are still met in this sweep, the
                // others in the next round, if there is one.
                stirred = 0;
                gather(cells, likest, column, row);
                if (improve(cells, column, row)) {
                    stir(column, row);
                    any = true;
                }
            }
        }
    }
    int changed = 0;
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        changed += cells[cell] != before[cell] ? 1 : 0;
    }
    return changed;
}

double Refiner::likeness() const {
    double total = 0;
    for (const SsimMap &m : maps_) {
        total += m.counted() > 0 ? m.sum() / static_cast<double>(m.counted()) : 1.0;
    }
    return total / static_cast<double>(maps_.size());
}

} // namespace make
