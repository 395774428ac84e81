/*
 * Fills a candidate for each way of storing the rectangle and returns the one with the fewest LZW
 * bits. The transparent ways need an earlier picture and a colour that no changed pixel uses;
 * without both, the opaque one is returned unmeasured. The result refers to candidates_, so it
 * holds only until the next call of choose.
 */
#include "frame_pixels.h"

#include <algorithm>

namespace render {
namespace {

// The first three values index candidates_; ways is their count.
enum Way { opaque, transparent, transparent_but_runs, ways };

// A colour that no changed pixel of r has, or -1 when all have one.
int unused_colour(const vga::Canvas &now, const vga::Canvas &before, const vga::Rect &r,
                  int colours) {
    // One bit for each colour: changed pixels of colours 0, 1 and 3 give 0b1011, and the answer is
    // 2.
    unsigned used = 0;
    for (int y = r.top; y < r.top + r.height; ++y) {
        const auto a = now.row(y);
        const auto b = before.row(y);
        for (int x = r.left; x < r.left + r.width; ++x) {
            const auto i = static_cast<std::size_t>(x);
            if (a[i] != b[i]) {
                used |= 1U << a[i];
            }
        }
    }
    for (int c = 0; c < colours; ++c) {
        if ((used & (1U << c)) == 0) {
            return c;
        }
    }
    return -1;
}

void fill(FramePixels &out, Way way, const vga::Canvas &now, const vga::Canvas *before,
          const vga::Rect &r, int clear) {
    out.transparent = way == opaque ? -1 : clear;
    const auto left = static_cast<std::size_t>(r.left);
    const auto width = static_cast<std::size_t>(r.width);
    out.pixels.resize(width * static_cast<std::size_t>(r.height));
    // Runs on from row to row, as the rectangle's rows are packed without gaps.
    auto to = out.pixels.begin();
    for (int y = r.top; y < r.top + r.height; ++y) {
        const auto a = now.row(y).subspan(left, width);
        if (way == opaque) {
            to = std::copy(a.begin(), a.end(), to);
            continue;
        }
        const auto b = before->row(y).subspan(left, width);
        for (std::size_t x = 0; x < width; ++x, ++to) {
            const bool unchanged = a[x] == b[x];
            // Compares with the pixel as just written, not as it looks. With 7 7 5 over 2 7 5 and
            // clear 0, this way stores 7 7 0, where plain transparent stores 7 0 0. A run is not
            // followed across the start of a row.
            const bool on_a_run = way == transparent_but_runs && x > 0 && *(to - 1) == a[x];
            *to = unchanged && !on_a_run ? static_cast<std::uint8_t>(clear) : a[x];
        }
    }
}

} // namespace

const FramePixels &FramePixelChooser::choose(const vga::Canvas &now, const vga::Canvas *before,
                                             const vga::Rect &r) {
    const int clear = before != nullptr ? unused_colour(now, *before, r, 1 << bits_per_pixel_) : -1;
    if (clear < 0) {
        fill(candidates_[opaque], opaque, now, before, r, clear);
        return candidates_[opaque];
    }
    // The usual winner first, so that the others can stop counting early.
    int best = -1;
    std::uint64_t best_bits = UINT64_MAX;
    for (const Way way : {transparent_but_runs, transparent, opaque}) {
        fill(candidates_[way], way, now, before, r, clear);
        const std::uint64_t bits = lzw_.bits(candidates_[way].pixels, best_bits);
        // A tie keeps the earlier way. best_bits is also the limit given to the next count, which
        // need not be exact once it can no longer win.
        if (bits < best_bits) {
            best = way;
            best_bits = bits;
        }
    }
    return candidates_[best];
}

} // namespace render
