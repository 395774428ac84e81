// The pictures as a video, by FFmpeg's libraries: H.264 in MP4 (libx264) or
// VP9 in WebM (libvpx-vp9).
//
// - Each frame is a picture at its own time, in milliseconds (the time base
//   is 1/1000): the pauses give the timestamps, and the last frame lasts its
//   pause and the hold (animated_sink.h). Pictures of 0 ms are merged.
// - 4:2:0 in the TV range: every player plays it, and the player's colours
//   (black, light grey, bright white) are greys, which 4:2:0 keeps whole and
//   whose levels (0, 0x55, 0xAA, 0xFF) the TV range holds exactly. So a
//   lossless encoding decodes to the PNG's very pixels.
// - quality 100 is lossless (VP9's lossless mode, profile 0; H.264's is the
//   High 4:4:4 Predictive profile, which some players refuse); below it the
//   codec's constant quality, from its finest step at 99 down to its
//   coarsest at 1.
//
// The muxer writes into memory (memory_io.h), and the file is written whole
// at the end; an MP4 has its index first.
#pragma once

#include "animated_sink.h"
#include "memory_io.h"
#include "pc/output_file.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace render {

class VideoWriter : public AnimatedSink {
  public:
    enum class Codec { h264, vp9 };
    struct Settings {
        Codec codec = Codec::vp9;
        int quality = 100;
        std::uint32_t hold_ms = default_hold_ms;
    };

    VideoWriter(pc::OutputFile &out, const vga::CellPainter &painter, pc::ScreenSize size,
                Settings settings);
    ~VideoWriter() override;
    VideoWriter(const VideoWriter &) = delete;
    VideoWriter &operator=(const VideoWriter &) = delete;

  private:
    struct Free {
        void operator()(AVCodecContext *c) const;
        void operator()(AVFormatContext *f) const;
        void operator()(AVFrame *f) const;
        void operator()(AVPacket *p) const;
    };

    void frame(const vga::ScreenPicture &picture, std::span<const pc::Cell> before,
               std::uint64_t start_ms) override;
    void finish(std::uint64_t end_ms) override;

    void open_encoder(int width, int height, const Settings &settings);
    void open_muxer(Codec codec);
    // The frame held, sent now that its end is known.
    void send_held(std::uint64_t end_ms);
    // Sends frame (nullptr: the end) and muxes what the encoder gives back.
    void encode(AVFrame *frame);
    void check(int result, const char *what) const;

    pc::OutputFile &out_;
    MemoryIo memory_;
    std::unique_ptr<AVCodecContext, Free> encoder_;
    std::unique_ptr<AVFormatContext, Free> muxer_;
    std::unique_ptr<AVFrame, Free> held_;
    std::unique_ptr<AVPacket, Free> packet_;
    AVStream *stream_ = nullptr;
    std::map<std::int64_t, std::int64_t> durations_; // by pts, of the frames sent
};

} // namespace render
