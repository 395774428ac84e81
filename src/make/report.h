// --report: each picture's likeness to its source (likeness.h) as the
// screen shows it, one line a picture, and the means over the whole.
#pragma once

#include "glyphs.h"
#include "likeness.h"

#include <cstdio>
#include <span>

namespace make {

class Report {
  public:
    // Lines go to `to` (report_stream(), options.h).
    Report(std::FILE *to, const Glyphs &glyphs, int columns, int rows);

    // Picture n (from 1), its cells' glyphs (one a cell, row by row) as the
    // screen shows them, against the tones of its source.
    void picture(int n, std::span<const std::size_t> cells, std::span<const float> target,
                 int changed);
    // Picture n shows the same as the one before.
    void same(int n);

    // The means over the pictures so far; the tone's, of the squared
    // differences.
    [[nodiscard]] double tone() const;
    [[nodiscard]] double structure() const;
    [[nodiscard]] double old() const;

  private:
    void add(const Likeness &l);

    std::FILE *to_;
    const Glyphs &glyphs_;
    int columns_;
    int rows_;
    Likeness last_;
    int pictures_ = 0;
    double tone_error_ = 0;
    double structure_ = 0;
    double old_ = 0;
};

} // namespace make
