// The pixels a GIF frame stores for its rectangle, chosen among three ways
// of writing the same change, whichever LZW packs smallest:
//   - opaque: every pixel in its colour;
//   - transparent: the pixels that did not change in a colour that none of
//     the changed ones has, declared transparent (long runs of one code);
//   - transparent, but an unchanged pixel that goes on a run of its own
//     colour keeps it (the run is not broken).
// All three show the same picture over the frame before.
#pragma once

#include "lzw_size.h"
#include "vga/canvas.h"

#include <cstdint>
#include <vector>

namespace render {

struct FramePixels {
    std::vector<std::uint8_t> pixels; // the rectangle's, row by row
    int transparent = -1;             // the transparent colour, or -1 for none
};

class FramePixelChooser {
  public:
    explicit FramePixelChooser(int bits_per_pixel)
        : bits_per_pixel_(bits_per_pixel), lzw_(bits_per_pixel) {}

    // The pixels of r in now, over before (nullptr for the first frame,
    // which has nothing under it).
    const FramePixels &choose(const vga::Canvas &now, const vga::Canvas *before,
                              const vga::Rect &r);

  private:
    int bits_per_pixel_;
    LzwSize lzw_;
    FramePixels candidates_[3];
};

} // namespace render
