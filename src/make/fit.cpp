#include "fit.h"

#include <algorithm>
#include <cmath>

namespace make {
namespace {

// n scaled by `by`, rounded, at least 1 and at most limit.
int scaled(int n, double by, int limit) {
    return std::clamp(static_cast<int>(std::lround(n * by)), 1, limit);
}

// A length of `part` out of `whole`, centred: its start.
int centred(int whole, int part) {
    return (whole - part) / 2;
}

} // namespace

std::optional<Fit> fit_named(std::string_view name) {
    if (name == "stretch") {
        return Fit::stretch;
    }
    if (name == "pad") {
        return Fit::pad;
    }
    if (name == "crop") {
        return Fit::crop;
    }
    return std::nullopt;
}

Placement place(Fit fit, int frame_width, int frame_height, double pixel_aspect, int width,
                int height) {
    const Rect whole_frame{0, 0, frame_width, frame_height};
    const Rect all_pixels{0, 0, width, height};
    if (fit == Fit::stretch) {
        return {whole_frame, all_pixels};
    }
    const double aspect = pixel_aspect > 0 ? pixel_aspect : 1.0;
    // The frame's shape, as it is meant to be seen, against the pictures'.
    const double frame_shape = frame_width * aspect / frame_height;
    const double picture_shape = static_cast<double>(width) / height;
    const bool wider = frame_shape > picture_shape;
    if (fit == Fit::pad) {
        Rect placed = all_pixels;
        if (wider) {
            placed.height = scaled(width, 1 / frame_shape, height);
            placed.y = centred(height, placed.height);
        } else {
            placed.width = scaled(height, frame_shape, width);
            placed.x = centred(width, placed.width);
        }
        return {whole_frame, placed};
    }
    Rect taken = whole_frame;
    if (wider) {
        taken.width = scaled(frame_height, picture_shape / aspect, frame_width);
        taken.x = centred(frame_width, taken.width);
    } else {
        taken.height = scaled(frame_width, aspect / picture_shape, frame_height);
        taken.y = centred(frame_height, taken.height);
    }
    return {taken, all_pixels};
}

} // namespace make
