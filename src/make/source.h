// The input, decoded by FFmpeg's libraries: its video stream's frames,
// each made into the pictures' pixels (grey_frame.h), and how much of it
// decoded.
#pragma once

#include "fit.h"
#include "grey_frame.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace make {

// Past this a picture is refused before it is decoded: its frame alone
// would take a gigabyte and more (FFmpeg's own limit is INT_MAX pixels).
constexpr std::int64_t max_source_pixels = std::int64_t{8192} * 8192;

struct Frame {
    double time = 0; // seconds from the stream's start
    // Luminance 0..255, row by row: the luma of a YUV source (full range),
    // BT.709's of an RGB or palette one.
    std::span<const std::uint8_t> luma;
    // Its opacity 0..255, the same size; empty when the frame is opaque.
    std::span<const std::uint8_t> alpha;
    // Where the frame lies in it; the pixels outside are to be shown blank.
    Rect placed;
};

// What of the input did not decode: a truncated file, a damaged one that
// FFmpeg conceals.
struct Damage {
    int frames = 0;         // decoded
    int damaged = 0;        // of those, decoded with errors FFmpeg concealed
    int lost = 0;           // packets that gave no frame
    bool cut_short = false; // the file could not be read to its end
    double last_time = 0;   // of the last frame decoded
    [[nodiscard]] bool any() const { return damaged > 0 || lost > 0 || cut_short; }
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

class Source {
  public:
    // Opens path and its best video stream; frames come width x height,
    // laid on them as fit says. Throws Failure naming path and the fault.
    Source(const std::string &path, int width, int height, Fit fit = Fit::stretch);

    // The stream's rate in frames per second, when it says one.
    [[nodiscard]] std::optional<double> rate() const { return rate_; }
    // Its length in seconds, when it says one.
    [[nodiscard]] std::optional<double> duration() const { return duration_; }

    // What FFmpeg last said went wrong, if anything, in our words.
    [[nodiscard]] static std::string complaint();

    // Goes to the last frame at or before t seconds, as near as the format
    // allows (the frames before t are then read and dropped by the caller).
    void seek(double t);

    // The next frame, or none at the end. The pixels stay valid until the
    // next call.
    std::optional<Frame> next();

    // A line saying how much of it decoded, naming the file; empty when all of it did.
    [[nodiscard]] std::string damage_told() const;

  private:
    void open_format();
    void probe();
    void open_decoder();
    void read_stream_facts();
    bool receive();
    bool take_decoded();
    void feed();
    void note_damage(int error);

    std::string path_;
    std::unique_ptr<AVFormatContext, FreeFormat> format_;
    std::unique_ptr<AVCodecContext, FreeCodec> codec_;
    std::unique_ptr<AVFrame, FreeFrame> frame_;
    std::unique_ptr<AVPacket, FreePacket> packet_;
    GreyFrame grey_;
    int stream_ = -1;
    double time_base_ = 0;
    std::int64_t start_pts_ = 0;
    std::optional<double> rate_;
    std::optional<double> duration_;
    Turn turn_ = Turn::none;
    bool flushed_ = false;
    unsigned long complaints_before_ = 0; // FFmpeg's complaints before the decoding
    Damage damage_;
};

} // namespace make
