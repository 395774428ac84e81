#include "refiner.h"

#include "likeness.h"
#include "shading.h"

#include <algorithm>
#include <cmath>

namespace make {
namespace {

// A change must gain more than this (of the maps' sums over some 260000
// pixels each) to be kept: less is the floats' noise.
constexpr double least_gain = 1e-3;

constexpr unsigned char space = 0x20;
constexpr unsigned char full_block = 0xDB;

// The squared differences' sum that is `db` more or less tone than `sum`.
double with_tone(double sum, double db) {
    constexpr double decibel = 10;
    return sum * std::pow(10.0, -db / decibel);
}

// Calls each(i) for the cell at (column, row) and those around it, i the
// index of each, row by row.
template <typename Each> void around(int column, int row, int columns, int rows, Each each) {
    for (int r = std::max(0, row - 1); r <= std::min(rows - 1, row + 1); ++r) {
        for (int c = std::max(0, column - 1); c <= std::min(columns - 1, column + 1); ++c) {
            each(static_cast<std::size_t>(r * columns + c));
        }
    }
}

} // namespace

Refiner::Refiner(const Glyphs &glyphs, int columns, int rows)
    : glyphs_(glyphs), columns_(columns), rows_(rows),
      structure_(glyphs, columns, rows, Likeness::structure_blur),
      tone_(glyphs, columns, rows, Likeness::tone_blur), plain_{glyphs.index_of(space),
                                                                glyphs.index_of(full_block)},
      stirred_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)) {}

void Refiner::gather(std::span<const std::size_t> cells, std::span<const std::size_t> likest,
                     int column, int row) {
    const auto cell = static_cast<std::size_t>(row * columns_ + column);
    const auto own = likest.subspan(cell * likest_tried, likest_tried);
    tried_.assign(own.begin(), own.end());
    tried_.insert(tried_.end(), plain_.begin(), plain_.end());
    around(column, row, columns_, rows_, [&](std::size_t i) { tried_.push_back(cells[i]); });
    std::sort(tried_.begin(), tried_.end());
    tried_.erase(std::unique(tried_.begin(), tried_.end()), tried_.end());
}

bool Refiner::improve(std::span<std::size_t> cells, int column, int row) {
    // Nothing to gain where the map is at its best and the tone exact.
    const double room =
        structure_.headroom(column, row) + tone_weight_ * tone_.headroom(column, row);
    if (room <= least_gain) {
        return false;
    }
    const auto cell = static_cast<std::size_t>(row * columns_ + column);
    std::size_t best = cells[cell];
    double best_gain = least_gain;
    for (const std::size_t g : tried_) {
        if (g == cells[cell]) {
            continue;
        }
        const double gain =
            structure_.gain(column, row, g) + tone_weight_ * tone_.gain(column, row, g);
        if (gain > best_gain) {
            best = g;
            best_gain = gain;
        }
    }
    if (best == cells[cell]) {
        return false;
    }
    structure_.change(column, row, best);
    tone_.change(column, row, best);
    cells[cell] = best;
    return true;
}

// The cell and those around it are worth trying again. (Farther cells share
// some of its pixels at the farthest distance, too little to matter.)
void Refiner::stir(int column, int row) {
    around(column, row, columns_, rows_, [this](std::size_t i) { stirred_[i] = 1; });
}

void Refiner::run_rounds(std::span<std::size_t> cells, std::span<const std::size_t> likest) {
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
                stirred = 0;
                gather(cells, likest, column, row);
                if (improve(cells, column, row)) {
                    stir(column, row);
                    any = true;
                }
            }
        }
    }
}

Refiner::Attempt Refiner::attempt(std::span<const float> target, std::span<const std::size_t> start,
                                  std::span<const std::size_t> likest, double weight) {
    Attempt a{weight, std::vector<std::size_t>(start.begin(), start.end()), 0, 0};
    structure_.start(a.cells, target);
    tone_.start(a.cells, target);
    tone_weight_ = weight / (double{paper} * paper);
    run_rounds(a.cells, likest);
    a.error = tone_.sum();
    a.structure = structure_.sum();
    return a;
}

namespace {

// Which way the tone's weight goes after the first attempt: up while the
// tone falls short, down while there is tone to spare, or nowhere.
enum class Reweigh { up, down, stay };

Reweigh reweigh_for(double error, double floor) {
    if (error > floor) {
        return Reweigh::up;
    }
    return error < with_tone(floor, Refiner::tone_to_spare) ? Reweigh::down : Reweigh::stay;
}

// Up until the tone holds; down while it does.
bool reweighed_enough(Reweigh way, bool holds) {
    return way == Reweigh::stay || (way == Reweigh::up && holds) ||
           (way == Reweigh::down && !holds);
}

} // namespace

int Refiner::refine(std::span<const float> target, std::span<std::size_t> cells,
                    std::span<const std::size_t> likest) {
    tone_.start(naive_shading(glyphs_, target, columns_, rows_), target);
    const double floor = with_tone(tone_.sum(), -tone_allowance);
    std::optional<Attempt> kept;
    Attempt a = attempt(target, cells, likest, first_tone_weight);
    const Reweigh way = reweigh_for(a.error, floor);
    for (int tries = 1;; ++tries) {
        const bool holds = a.error <= floor;
        if (holds && (!kept || a.structure > kept->structure)) {
            kept = a;
        }
        if (tries == reweighings || reweighed_enough(way, holds)) {
            break;
        }
        a = attempt(target, cells, likest, way == Reweigh::up ? a.weight * 2 : a.weight / 2);
    }
    return take(kept ? *kept : a, cells);
}

int Refiner::take(const Attempt &chosen, std::span<std::size_t> cells) {
    int changed = 0;
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        changed += cells[cell] != chosen.cells[cell] ? 1 : 0;
        cells[cell] = chosen.cells[cell];
    }
    tone_sum_ = chosen.error;
    structure_sum_ = chosen.structure;
    return changed;
}

double Refiner::tone() const {
    return psnr(tone_sum_ / static_cast<double>(tone_.counted()));
}

double Refiner::structure() const {
    return structure_.counted() > 0 ? structure_sum_ / static_cast<double>(structure_.counted())
                                    : 1.0;
}

} // namespace make
