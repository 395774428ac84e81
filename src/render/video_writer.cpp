/*
 * Turns a run of pictures into one video track. A picture becomes a YUV frame that is held back
 * until the next picture, or the end, tells how long it lasts; then it goes to the encoder, and
 * the packets that come out go on to the muxer, which writes into memory. The encoder has to be
 * open before the muxer, whose stream copies its parameters. Times are in milliseconds until a
 * packet is rescaled to the stream's time base. The output file gets its bytes in finish, after
 * the trailer.
 */
#include "video_writer.h"

#include "pc/failure.h"

#include "pc/attr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace render {
namespace {

constexpr AVRational milliseconds{1, 1000};
constexpr int lossless = 100;
constexpr int x264_max_crf = 51;
constexpr int vpx_max_crf = 63;

std::string av_text(int error) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(error, text.data(), text.size());
    return text.data();
}

// BT.709 in the TV range, rounded: a grey v gives Y = 16 + 219 v / 255 and
// no colour difference, exactly for the VGA's levels.
struct Yuv {
    std::uint8_t y, u, v;
};
// The divisors bring pb and pr into -0.5 to 0.5, so chroma stays within 16 to 240: pure blue has y
// = 0.0722, pb = 0.9278 / 1.8556 = 0.5 and u = 128 + 112 = 240. A grey of 0xAA gives Y = 16 + 146
// = 162, with u and v at 128.
Yuv to_yuv(pc::attr::Rgb c) {
    constexpr double kr = 0.2126;
    constexpr double kb = 0.0722;
    constexpr double full = 255.0;
    const double r = c.r / full;
    const double g = c.g / full;
    const double b = c.b / full;
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    const double pb = (b - y) / (2 * (1 - kb));
    const double pr = (r - y) / (2 * (1 - kr));
    auto level = [](double x) { return static_cast<std::uint8_t>(std::lround(x)); };
    constexpr double luma_black = 16;
    constexpr double luma_range = 219;
    constexpr double chroma_zero = 128;
    constexpr double chroma_range = 224;
    return {level(luma_black + luma_range * y), level(chroma_zero + chroma_range * pb),
            level(chroma_zero + chroma_range * pr)};
}

std::array<Yuv, 16> yuv_palette() {
    std::array<Yuv, 16> p{};
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = to_yuv(pc::attr::vga[i]);
    }
    return p;
}

// The planes of a 4:2:0 frame from the canvas; chroma from the top left
// pixel of each 2x2 block (the player's greys have none to average).
void fill_frame(AVFrame &f, const vga::Canvas &canvas, const std::array<Yuv, 16> &palette) {
    for (int y = 0; y < canvas.height(); ++y) {
        const auto row = canvas.row(y);
        std::uint8_t *luma = f.data[0] + static_cast<std::ptrdiff_t>(y) * f.linesize[0];
        for (std::size_t x = 0; x < row.size(); ++x) {
            luma[x] = palette[row[x]].y;
        }
        if (y % 2 != 0) {
            continue;
        }
        std::uint8_t *u = f.data[1] + static_cast<std::ptrdiff_t>(y / 2) * f.linesize[1];
        std::uint8_t *v = f.data[2] + static_cast<std::ptrdiff_t>(y / 2) * f.linesize[2];
        // An odd width still gets a chroma sample for its last column: width 3 visits x = 0 and 2
        // and fills u[0] and u[1], as 4:2:0 rounds its chroma size up.
        for (std::size_t x = 0; x < row.size(); x += 2) {
            u[x / 2] = palette[row[x]].u;
            v[x / 2] = palette[row[x]].v;
        }
    }
}

extern "C" void quiet(void *, int, const char *, va_list) {}

} // namespace

void VideoWriter::Free::operator()(AVCodecContext *c) const {
    avcodec_free_context(&c);
}
void VideoWriter::Free::operator()(AVFormatContext *f) const {
    // Frees the streams too, so stream_ is a plain pointer with no owner of its own. memory_ is
    // declared before muxer_ and therefore outlives it.
    avformat_free_context(f);
}
void VideoWriter::Free::operator()(AVFrame *f) const {
    av_frame_free(&f);
}
void VideoWriter::Free::operator()(AVPacket *p) const {
    av_packet_free(&p);
}

VideoWriter::VideoWriter(pc::OutputFile &out, const vga::CellPainter &painter, pc::ScreenSize size,
                         Settings settings)
    : AnimatedSink(painter, size, {1, settings.hold_ms}), out_(out), packet_(av_packet_alloc()) {
    // The callback is global to libavutil: it silences the log for the whole process, not just for
    // this writer.
    av_log_set_callback(quiet); // the faults are told by our messages
    if (!packet_) {
        throw std::bad_alloc();
    }
    const int width = picture_width();
    const int height = picture_height();
    if (settings.codec == Codec::h264 && (width % 2 != 0 || height % 2 != 0)) {
        // x264 takes no odd size in 4:2:0; VP9 does.
        std::string what = "an MP4 needs an even width and height, and the pictures are ";
        what += std::to_string(width) + "x" + std::to_string(height);
        throw pc::Failure(pc::about(out_.path(), what + ": give --scale 2, or make a .webm"));
    }
    open_encoder(width, height, settings);
    open_muxer(settings.codec);
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::check(int result, const char *what) const {
    // FFmpeg reports errors as negative numbers. Zero and above pass, since avformat_write_header,
    // for one, may return 1 on success.
    if (result < 0) {
        throw pc::Failure(pc::about(out_.path(), std::string(what) + ": " + av_text(result)));
    }
}

void VideoWriter::open_encoder(int width, int height, const Settings &settings) {
    const bool h264 = settings.codec == Codec::h264;
    const char *name = h264 ? "libx264" : "libvpx-vp9";
    // Looked up by name, not by codec id, because the private options set below belong to these
    // two encoders.
    const AVCodec *codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        throw pc::Failure(
            pc::about(out_.path(), std::string("this FFmpeg has no ") + name + " encoder"));
    }
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) {
        throw std::bad_alloc();
    }
    AVCodecContext &c = *encoder_;
    c.width = width;
    c.height = height;
    c.time_base = milliseconds;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    // These tags tell a player how to undo to_yuv: its range and matrix must change together with
    // them, or the colours shown shift.
    c.color_range = AVCOL_RANGE_MPEG;
    c.colorspace = AVCOL_SPC_BT709;
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_BT709;
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // both containers want it
    c.thread_count = 0;                     // as many as the machine has, as ffmpeg(1) takes
    const int q = settings.quality;
    if (h264) {
        av_opt_set(c.priv_data, "preset", "veryslow", 0);
        av_opt_set(c.priv_data, "tune", "animation", 0);
        // Frames in the order they are shown: the last one sent is the last
        // in the file, and its duration the video's end.
        c.max_b_frames = 0;
        // Maps quality 99 to crf 1 and quality 1 to crf 51, evenly between: 50 gives 1 + 49 * 50 /
        // 98 = 26. Crf 0 is kept for lossless.
        av_opt_set_double(c.priv_data, "crf",
                          q == lossless ? 0 : 1 + (lossless - 1 - q) * (x264_max_crf - 1) / 98.0,
                          0);
    } else {
        av_opt_set_int(c.priv_data, "lossless", q == lossless ? 1 : 0, 0);
        // The same scale up to 63, but in whole numbers: 50 gives 1 + 49 * 62 / 98 = 32, while 99
        // and 98 both give 1.
        av_opt_set_int(c.priv_data, "crf",
                       q == lossless ? 0 : 1 + (lossless - 1 - q) * (vpx_max_crf - 1) / 98, 0);
        av_opt_set_int(c.priv_data, "row-mt", 1, 0);
        av_opt_set(c.priv_data, "deadline", "good", 0);
        av_opt_set_int(c.priv_data, "cpu-used", 1, 0);
        c.bit_rate = 0; // constant quality
    }
    check(avcodec_open2(&c, codec, nullptr), name);
}

void VideoWriter::open_muxer(Codec codec) {
    AVFormatContext *f = nullptr;
    check(
        avformat_alloc_output_context2(&f, nullptr, codec == Codec::h264 ? "mp4" : "webm", nullptr),
        "muxer");
    muxer_.reset(f);
    // Has to come before avformat_write_header, which already writes through the context's output.
    memory_.attach(*f);
    stream_ = avformat_new_stream(f, nullptr);
    if (stream_ == nullptr) {
        throw std::bad_alloc();
    }
    // A wish, not a setting: avformat_write_header may choose another time base, so encode reads
    // it back from the stream for each packet.
    stream_->time_base = milliseconds;
    // Needs the opened encoder: with the global header flag, the codec's headers are in its
    // extradata, which is copied here for the container.
    check(avcodec_parameters_from_context(stream_->codecpar, encoder_.get()), "muxer");
    AVDictionary *options = nullptr;
    if (codec == Codec::h264) {
        // The index before the frames, so that a page plays it as it comes.
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    const int written = avformat_write_header(f, &options);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // before check can throw.
    av_dict_free(&options);
    check(written, "muxer");
}

void VideoWriter::frame(const vga::ScreenPicture &picture, std::span<const pc::Cell>,
                        std::uint64_t start_ms) {
    static const std::array<Yuv, 16> palette = yuv_palette();
    // The new picture's start is the held one's end, so the held frame has to go before held_ is
    // replaced.
    send_held(start_ms);
    held_.reset(av_frame_alloc());
    if (!held_) {
        throw std::bad_alloc();
    }
    held_->format = encoder_->pix_fmt;
    held_->width = encoder_->width;
    held_->height = encoder_->height;
    held_->color_range = encoder_->color_range;
    // Allocates the planes from the format and size set above, and sets the linesize that
    // fill_frame steps by.
    check(av_frame_get_buffer(held_.get(), 0), "frame");
    fill_frame(*held_, picture.canvas(), palette);
    held_->pts = static_cast<std::int64_t>(start_ms);
}

// Does nothing before the first picture. A frame held from 1000 ms and ended at 1250 ms is sent
// with pts 1000 and a duration of 250.
void VideoWriter::send_held(std::uint64_t end_ms) {
    if (!held_) {
        return;
    }
    const std::int64_t duration = static_cast<std::int64_t>(end_ms) - held_->pts;
    held_->pkt_duration = duration;
    // The encoder may give a packet back several frames later, so the duration waits here under
    // its pts for encode to pick up.
    durations_[held_->pts] = duration;
    encode(held_.get());
    // The encoder keeps its own reference to what it still needs, so ours can be dropped.
    held_.reset();
}

void VideoWriter::encode(AVFrame *frame) {
    check(avcodec_send_frame(encoder_.get(), frame), "encoder");
    for (;;) {
        const int got = avcodec_receive_packet(encoder_.get(), packet_.get());
        // Both codes are negative, so they are sorted out before check: EAGAIN asks for another
        // frame, EOF ends the flush. Draining up to here leaves the encoder ready for the next
        // send.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return;
        }
        check(got, "encoder");
        if (const auto d = durations_.find(packet_->pts); d != durations_.end()) {
            packet_->duration = d->second;
            durations_.erase(d);
        }
        // Converts the duration along with the timestamps, so the duration must be set first, in
        // milliseconds. In a 1/16000 time base, 40 ms becomes 640.
        av_packet_rescale_ts(packet_.get(), milliseconds, stream_->time_base);
        packet_->stream_index = stream_->index;
        // Takes over the packet's data and leaves packet_ blank, ready for the next round.
        check(av_interleaved_write_frame(muxer_.get(), packet_.get()), "muxer");
    }
}

// The order matters: the last frame gets its end, the null frame flushes the encoder, which then
// takes no more frames, and the trailer completes the bytes in memory before they are written out.
void VideoWriter::finish(std::uint64_t end_ms) {
    send_held(end_ms);
    encode(nullptr);
    check(av_write_trailer(muxer_.get()), "muxer");
    out_.write(memory_.bytes());
}

} // namespace render
