// How a source's frame is laid on the pictures' pixels: stretched over all
// of them, or kept in its shape, either whole with paper around it or
// filling them with what goes past cut off.
#pragma once

#include <optional>
#include <string_view>

namespace make {

enum class Fit {
    stretch, // every pixel of the pictures, the shape lost
    pad,     // the whole frame in its shape, paper at two sides
    crop,    // every pixel, the shape kept, the frame's overflow cut off evenly
};

// "stretch", "pad" or "crop"; nothing for anything else.
std::optional<Fit> fit_named(std::string_view name);

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect &) const = default;
};

struct Placement {
    Rect taken;  // the part of the frame used, in the frame's pixels
    Rect placed; // where it lands, in the pictures' pixels
    bool operator==(const Placement &) const = default;
};

// A frame of frame_width x frame_height pixels each pixel_aspect times as
// wide as high (1 for square pixels; a video's sample aspect ratio) on
// pictures of width x height square pixels. Every rectangle is at least a
// pixel wide and high.
Placement place(Fit fit, int frame_width, int frame_height, double pixel_aspect, int width,
                int height);

} // namespace make
