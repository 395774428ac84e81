// The input, decoded by FFmpeg's libraries: its video stream's frames,
// each resized to the pictures' pixels (bilinear: the glyphs are chosen on
// a blur of them anyway) and turned into luminance.
#pragma once

#include "fit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace make {

// Past this a picture is refused before it is decoded: its frame alone
// would take a gigabyte and more (FFmpeg's own limit is INT_MAX pixels).
constexpr std::int64_t max_source_pixels = std::int64_t{8192} * 8192;

struct Frame {
    double time = 0; // seconds from the stream's start
    // Luminance 0..255, row by row: the luma of a YUV source (full range),
    // BT.709's of an RGB or palette one.
    std::span<const std::uint8_t> luma;
    // Where the frame lies in it; the pixels outside are to be shown blank.
    Rect placed;
};

// FFmpeg's objects, each freed by its own function.
struct FreeFormat {
    void operator()(AVFormatContext *f) const;
};
struct FreeCodec {
    void operator()(AVCodecContext *c) const;
};
struct FreeFrame {
    void operator()(AVFrame *f) const;
};
struct FreePacket {
    void operator()(AVPacket *p) const;
};
struct FreeScaler {
    void operator()(SwsContext *s) const;
};

class Source {
  public:
    // Opens path and its best video stream; frames come width x height,
    // laid on them as fit says. Throws Failure naming path and the fault.
    Source(const std::string &path, int width, int height, Fit fit = Fit::stretch);

    // The stream's rate in frames per second, when it says one.
    [[nodiscard]] std::optional<double> rate() const { return rate_; }

    // What FFmpeg last said went wrong, if anything.
    [[nodiscard]] static std::string complaint();

    // Goes to the last frame at or before t seconds, as near as the format
    // allows (the frames before t are then read and dropped by the caller).
    void seek(double t);

    // The next frame, or none at the end. The luma stays valid until the
    // next call.
    std::optional<Frame> next();

  private:
    bool receive();
    void convert();
    void grey_from_palette();
    void crop_to(const Rect &taken);

    std::string path_;
    int width_;
    int height_;
    Fit fit_;
    Rect placed_;
    std::unique_ptr<AVFormatContext, FreeFormat> format_;
    std::unique_ptr<AVCodecContext, FreeCodec> codec_;
    std::unique_ptr<AVFrame, FreeFrame> frame_;
    std::unique_ptr<AVPacket, FreePacket> packet_;
    std::unique_ptr<SwsContext, FreeScaler> scaler_;
    int stream_ = -1;
    double time_base_ = 0;
    std::int64_t start_pts_ = 0;
    std::optional<double> rate_;
    bool flushed_ = false;
    bool decoded_ = false;
    std::vector<std::uint8_t> luma_;
    std::vector<std::uint8_t> palette_grey_; // a palette source's frame in grey
};

} // namespace make
