#include "grey_frame.h"

#include "pc/failure.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <utility>

namespace make {

void FreeScaler::operator()(SwsContext *s) const {
    sws_freeContext(s);
}

namespace {

// A picture's own colours (RGB or a palette) are sRGB, whose primaries are
// BT.709's: its luminance weighs them so, as scikit-image's rgb2gray does
// (swscale's grey takes BT.601's weights unless told). A YUV source's luma
// is already its own.
constexpr std::array<int, 3> rgb_weights = {2125, 7154, 721}; // of 10000
constexpr int weights_total = 10000;
constexpr int opaque = 255;

std::uint64_t flags_of(int format) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d != nullptr ? d->flags : 0;
}

// The scaler from `from` into grey (or grey and alpha), told BT.709's
// weights for an RGB source.
SwsContext *grey_scaler(SwsContext *cached, int width, int height, int from, int to_width,
                        int to_height, AVPixelFormat to = AV_PIX_FMT_GRAY8) {
    SwsContext *s =
        sws_getCachedContext(cached, width, height, static_cast<AVPixelFormat>(from), to_width,
                             to_height, to, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (s != nullptr && (flags_of(from) & AV_PIX_FMT_FLAG_RGB) != 0) {
        int *inverse = nullptr;
        int *table = nullptr;
        int from_range = 0;
        int to_range = 0;
        int brightness = 0;
        int contrast = 0;
        int saturation = 0;
        sws_getColorspaceDetails(s, &inverse, &from_range, &table, &to_range, &brightness,
                                 &contrast, &saturation);
        sws_setColorspaceDetails(s, inverse, from_range, sws_getCoefficients(SWS_CS_ITU709),
                                 to_range, brightness, contrast, saturation);
    }
    return s;
}

// A grey seen through alpha (0..255 both): the part of it that shows.
std::uint8_t premultiplied(int grey, int alpha) {
    return static_cast<std::uint8_t>((grey * alpha + opaque / 2) / opaque);
}

bool sideways(Turn turn) {
    return turn == Turn::quarter || turn == Turn::three_quarters;
}

} // namespace

Turn turn_of(double counterclockwise_degrees) {
    constexpr double quarter = 90;
    const long quarters = std::lround(-counterclockwise_degrees / quarter);
    return static_cast<Turn>(((quarters % 4) + 4) % 4);
}

Rect unturned(const Rect &shown, Turn turn, int width, int height) {
    const Rect &s = shown;
    switch (turn) {
    case Turn::quarter: // shown (u, v) is the frame's (v, height - 1 - u)
        return {s.y, height - s.x - s.width, s.height, s.width};
    case Turn::half:
        return {width - s.x - s.width, height - s.y - s.height, s.width, s.height};
    case Turn::three_quarters: // shown (u, v) is the frame's (width - 1 - v, u)
        return {width - s.y - s.height, s.x, s.height, s.width};
    case Turn::none:
        break;
    }
    return s;
}

GreyFrame::GreyFrame(std::string path, int width, int height, Fit fit)
    : path_(std::move(path)), width_(width), height_(height), fit_(fit),
      luma_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

std::span<const std::uint8_t> GreyFrame::alpha() const {
    return transparent_ ? std::span<const std::uint8_t>(alpha_) : std::span<const std::uint8_t>();
}

// Where the frame lands, as it is seen upright, and the part of it that is
// shown, cropped.
void GreyFrame::place_and_crop(AVFrame &frame, double pixel_aspect, Turn turn) {
    const bool across = sideways(turn);
    const int seen_width = across ? frame.height : frame.width;
    const int seen_height = across ? frame.width : frame.height;
    const Placement p = place(fit_, seen_width, seen_height,
                              across ? 1 / pixel_aspect : pixel_aspect, width_, height_);
    placed_ = p.placed;
    const Rect taken = unturned(p.taken, turn, frame.width, frame.height);
    if (taken == Rect{0, 0, frame.width, frame.height}) {
        return;
    }
    frame.crop_left = static_cast<std::size_t>(taken.x);
    frame.crop_top = static_cast<std::size_t>(taken.y);
    frame.crop_right = static_cast<std::size_t>(frame.width - taken.x - taken.width);
    frame.crop_bottom = static_cast<std::size_t>(frame.height - taken.y - taken.height);
    if (av_frame_apply_cropping(&frame, AV_FRAME_CROP_UNALIGNED) < 0) {
        throw pc::Failure(path_ + ": its pixels cannot be cropped");
    }
}

// A palette's colours are turned into grey here, before the scaler (which
// takes a palette by BT.601's weights whatever it is told), premultiplied
// by their alpha.
void GreyFrame::grey_from_palette(const AVFrame &frame) {
    const auto w = static_cast<std::size_t>(frame.width);
    const auto h = static_cast<std::size_t>(frame.height);
    std::array<std::uint8_t, 256> grey{};
    std::array<std::uint8_t, 256> alpha{};
    const auto *palette = reinterpret_cast<const std::uint32_t *>(frame.data[1]);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint32_t argb = palette[i];
        const auto a = static_cast<int>(argb >> 24);
        const int y = (rgb_weights[0] * static_cast<int>((argb >> 16) & 0xFF) +
                       rgb_weights[1] * static_cast<int>((argb >> 8) & 0xFF) +
                       rgb_weights[2] * static_cast<int>(argb & 0xFF) + weights_total / 2) /
                      weights_total;
        grey[i] = premultiplied(y, a);
        alpha[i] = static_cast<std::uint8_t>(a);
    }
    grey_.resize(w * h);
    own_alpha_.resize(w * h);
    transparent_ = false;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t *from = frame.data[0] + y * static_cast<std::size_t>(frame.linesize[0]);
        for (std::size_t x = 0; x < w; ++x) {
            grey_[y * w + x] = grey[from[x]];
            own_alpha_[y * w + x] = alpha[from[x]];
            transparent_ = transparent_ || alpha[from[x]] != opaque;
        }
    }
}

// A frame with an alpha channel: its grey and alpha at its own size, the
// grey premultiplied, so that the scaler blends the colours by how much of
// each shows.
void GreyFrame::grey_and_alpha(const AVFrame &frame) {
    const auto w = static_cast<std::size_t>(frame.width);
    const auto h = static_cast<std::size_t>(frame.height);
    to_grey_alpha_.reset(grey_scaler(to_grey_alpha_.release(), frame.width, frame.height,
                                     frame.format, frame.width, frame.height, AV_PIX_FMT_YA8));
    if (!to_grey_alpha_) {
        throw pc::Failure(path_ + ": its pixels cannot be converted");
    }
    std::vector<std::uint8_t> pairs(2 * w * h);
    std::array<std::uint8_t *, 4> out = {pairs.data(), nullptr, nullptr, nullptr};
    std::array<int, 4> out_stride = {static_cast<int>(2 * w), 0, 0, 0};
    sws_scale(to_grey_alpha_.get(), frame.data, frame.linesize, 0, frame.height, out.data(),
              out_stride.data());
    grey_.resize(w * h);
    own_alpha_.resize(w * h);
    transparent_ = false;
    for (std::size_t i = 0; i < w * h; ++i) {
        const int a = pairs[2 * i + 1];
        grey_[i] = premultiplied(pairs[2 * i], a);
        own_alpha_[i] = static_cast<std::uint8_t>(a);
        transparent_ = transparent_ || a != opaque;
    }
}

GreyFrame::Planes GreyFrame::grey_plane(const std::vector<std::uint8_t> &plane, int width) {
    return {{plane.data(), nullptr, nullptr, nullptr}, {width, 0, 0, 0}, AV_PIX_FMT_GRAY8};
}

GreyFrame::Planes GreyFrame::planes_of(const AVFrame &frame) {
    const std::uint64_t flags = flags_of(frame.format);
    if ((flags & AV_PIX_FMT_FLAG_PAL) != 0) {
        grey_from_palette(frame);
        return grey_plane(grey_, frame.width);
    }
    if ((flags & AV_PIX_FMT_FLAG_ALPHA) != 0) {
        grey_and_alpha(frame);
        // An opaque frame in a format with alpha (every GIF frame) needs no
        // premultiplying: its grey is its own.
        return grey_plane(grey_, frame.width);
    }
    transparent_ = false;
    return {{frame.data[0], frame.data[1], frame.data[2], frame.data[3]},
            {frame.linesize[0], frame.linesize[1], frame.linesize[2], frame.linesize[3]},
            frame.format};
}

void GreyFrame::scale_into(Scaler &cache, const Planes &p, int from_width, int from_height,
                           std::uint8_t *to, int to_stride, int to_width, int to_height) {
    cache.reset(
        grey_scaler(cache.release(), from_width, from_height, p.format, to_width, to_height));
    if (!cache) {
        throw pc::Failure(path_ + ": its pixels cannot be converted");
    }
    std::array<std::uint8_t *, 4> planes = {to, nullptr, nullptr, nullptr};
    std::array<int, 4> strides = {to_stride, 0, 0, 0};
    sws_scale(cache.get(), p.data.data(), p.stride.data(), 0, from_height, planes.data(),
              strides.data());
}

// Into luma_ (and alpha_) at placed_: straight in where the frame is
// upright and opaque (a video's every frame), else by way of scaled_.
void GreyFrame::scale(const AVFrame &frame, const Planes &p, Turn turn) {
    const auto at = static_cast<std::size_t>(placed_.y) * static_cast<std::size_t>(width_) +
                    static_cast<std::size_t>(placed_.x);
    if (turn == Turn::none && !transparent_) {
        scale_into(scaler_, p, frame.width, frame.height, luma_.data() + at, width_, placed_.width,
                   placed_.height);
        return;
    }
    const int w = sideways(turn) ? placed_.height : placed_.width;
    const int h = sideways(turn) ? placed_.width : placed_.height;
    scaled_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    scale_into(scaler_, p, frame.width, frame.height, scaled_.data(), w, w, h);
    if (transparent_) {
        scaled_alpha_.resize(scaled_.size());
        scale_into(alpha_scaler_, grey_plane(own_alpha_, frame.width), frame.width, frame.height,
                   scaled_alpha_.data(), w, w, h);
        unpremultiply();
        alpha_.assign(luma_.size(), 0);
        lay_turned(scaled_alpha_, alpha_, turn);
    }
    lay_turned(scaled_, luma_, turn);
}

void GreyFrame::unpremultiply() {
    for (std::size_t i = 0; i < scaled_.size(); ++i) {
        const int a = scaled_alpha_[i];
        scaled_[i] =
            a == 0 ? 0
                   : static_cast<std::uint8_t>(std::min(opaque, (scaled_[i] * opaque + a / 2) / a));
    }
}

// The scaled pixels, as the frame stands, into the picture's at placed_,
// turned upright.
void GreyFrame::lay_turned(const std::vector<std::uint8_t> &upright,
                           std::vector<std::uint8_t> &into, Turn turn) const {
    const int w = sideways(turn) ? placed_.height : placed_.width; // of upright
    const int h = sideways(turn) ? placed_.width : placed_.height;
    for (int v = 0; v < placed_.height; ++v) {
        std::uint8_t *row = into.data() + static_cast<std::size_t>(placed_.y + v) * width_ +
                            static_cast<std::size_t>(placed_.x);
        for (int u = 0; u < placed_.width; ++u) {
            const Rect from = unturned({u, v, 1, 1}, turn, w, h);
            row[u] = upright[static_cast<std::size_t>(from.y) * static_cast<std::size_t>(w) +
                             static_cast<std::size_t>(from.x)];
        }
    }
}

void GreyFrame::take(AVFrame &frame, double pixel_aspect, Turn turn) {
    place_and_crop(frame, pixel_aspect, turn);
    const Planes p = planes_of(frame);
    scale(frame, p, turn);
}

} // namespace make
