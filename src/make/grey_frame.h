// A decoded frame made into the pictures' pixels: turned upright (as its
// display matrix says), laid on them as --fit says, resized (bilinear: the
// glyphs are chosen on a blur of them anyway) and made grey: the luma of a
// YUV frame, BT.709's luminance of an RGB or palette one; and its
// transparency, where it has some.
#pragma once

#include "fit.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace make {

struct FreeScaler {
    void operator()(SwsContext *s) const;
};
using Scaler = std::unique_ptr<SwsContext, FreeScaler>;

// Which way a frame is turned to be seen upright: clockwise, in quarter turns.
enum class Turn { none, quarter, half, three_quarters };

// The turn of a display matrix's rotation (counterclockwise degrees, as
// av_display_rotation_get gives it), to the nearest quarter.
Turn turn_of(double counterclockwise_degrees);

// The rectangle of a frame of width x height that is `shown` once it is
// turned.
Rect unturned(const Rect &shown, Turn turn, int width, int height);

class GreyFrame {
  public:
    // The pictures' pixels, width x height; path names the file in failures.
    GreyFrame(std::string path, int width, int height, Fit fit);

    // Makes frame (its crop may be changed) into luma() and alpha();
    // pixel_aspect: its pixels' width over their height.
    void take(AVFrame &frame, double pixel_aspect, Turn turn);

    // Luminance 0..255, row by row, width x height.
    [[nodiscard]] std::span<const std::uint8_t> luma() const { return luma_; }
    // Its opacity 0..255, the same size; empty when the frame is opaque.
    [[nodiscard]] std::span<const std::uint8_t> alpha() const;
    // Where the frame lies; the pixels outside are to be shown blank.
    [[nodiscard]] const Rect &placed() const { return placed_; }

  private:
    // What the scaler takes: the frame's own planes, a palette's grey, or a
    // transparent frame's grey premultiplied by its alpha.
    struct Planes {
        std::array<const std::uint8_t *, 4> data;
        std::array<int, 4> stride;
        int format;
    };
    void place_and_crop(AVFrame &frame, double pixel_aspect, Turn turn);
    Planes planes_of(const AVFrame &frame);
    void grey_from_palette(const AVFrame &frame);
    void grey_and_alpha(const AVFrame &frame);
    // One plane of grey, width pixels a row.
    [[nodiscard]] static Planes grey_plane(const std::vector<std::uint8_t> &plane, int width);
    void scale(const AVFrame &frame, const Planes &p, Turn turn);
    void scale_into(Scaler &cache, const Planes &p, int from_width, int from_height,
                    std::uint8_t *to, int to_stride, int to_width, int to_height);
    void unpremultiply();
    void lay_turned(const std::vector<std::uint8_t> &upright, std::vector<std::uint8_t> &into,
                    Turn turn) const;

    std::string path_;
    int width_;
    int height_;
    Fit fit_;
    Rect placed_;
    bool transparent_ = false;
    Scaler scaler_;
    Scaler alpha_scaler_;
    Scaler to_grey_alpha_;
    std::vector<std::uint8_t> luma_;
    std::vector<std::uint8_t> alpha_;
    // At the frame's size: a palette's or a transparent frame's grey, alpha.
    std::vector<std::uint8_t> grey_;
    std::vector<std::uint8_t> own_alpha_;
    // At the placed size as the frame stands, before it is turned.
    std::vector<std::uint8_t> scaled_;
    std::vector<std::uint8_t> scaled_alpha_;
};

} // namespace make
