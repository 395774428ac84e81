/*
 * Measures each picture as painted from its glyphs against its source's tones, prints a line for
 * it and sums the results for the means, a repeated picture being counted again from the kept
 * measurement.
 */
#include "report.h"

#include "cell_blur.h"

namespace make {

Report::Report(std::FILE *to, const Glyphs &glyphs, int columns, int rows)
    : to_(to), glyphs_(glyphs), columns_(columns), rows_(rows) {}

void Report::picture(int n, std::span<const std::size_t> cells, std::span<const float> target,
                     int changed) {
    const Likeness l = likeness(painted(glyphs_, cells, columns_, rows_), target,
                                columns_ * glyphs_.cell_width(), rows_ * glyphs_.cell_height());
    std::fprintf(to_,
                 "picture %d: tone %.1f dB, structure %.3f (the old SSIM %.3f), %d cells "
                 "changed\n",
                 n, l.tone, l.structure(), l.old(), changed);
    // same() adds this again, so a picture() must come before it.
    last_ = l;
    add(l);
}

void Report::same(int n) {
    std::fprintf(to_, "picture %d: the same as the one before\n", n);
    add(last_);
}

void Report::add(const Likeness &l) {
    ++pictures_;
    tone_error_ += l.tone_error;
    structure_ += l.structure();
    old_ += l.old();
}

// The pictures' errors are averaged first and the mean turned into decibels after; needs at least
// one picture.
double Report::tone() const {
    return psnr(tone_error_ / pictures_);
}

double Report::structure() const {
    return structure_ / pictures_;
}

double Report::old() const {
    return old_ / pictures_;
}

} // namespace make
