#include "source.h"

#include "failure.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace make {

void FreeFormat::operator()(AVFormatContext *f) const {
    avformat_close_input(&f);
}
void FreeCodec::operator()(AVCodecContext *c) const {
    avcodec_free_context(&c);
}
void FreeFrame::operator()(AVFrame *f) const {
    av_frame_free(&f);
}
void FreePacket::operator()(AVPacket *p) const {
    av_packet_free(&p);
}
void FreeScaler::operator()(SwsContext *s) const {
    sws_freeContext(s);
}

namespace {

std::string about(const std::string &path, const std::string &what) {
    return path + ": " + what;
}

std::string av_text(int error) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(error, text.data(), text.size());
    return text.data();
}

// The file's own faults, told plainly before FFmpeg guesses at it.
void check_readable(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw Failure(about(path, std::strerror(errno)));
    }
    struct stat st {};
    const int got = ::fstat(fd, &st);
    ::close(fd);
    if (got == 0 && S_ISDIR(st.st_mode)) {
        throw Failure(about(path, std::strerror(EISDIR)));
    }
    if (got == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        throw Failure(about(path, "empty file"));
    }
}

void check_size(const std::string &path, std::int64_t w, std::int64_t h) {
    if (w > 0 && h > 0 && w * h > max_source_pixels) {
        throw Failure(about(path, std::to_string(w) + "x" + std::to_string(h) +
                                      " pixels: too large a picture (at most " +
                                      std::to_string(max_source_pixels / 1000000) +
                                      " million pixels)"));
    }
}

double seconds(AVRational r) {
    return r.den != 0 ? av_q2d(r) : 0;
}

// FFmpeg's last complaint, kept (rather than printed) for our message: the
// decoders say there why a picture cannot be had, e.g. its size.
std::mutex complaint_lock;
// The last few; made at the first complaint, so that no code runs before main.
std::vector<std::string> &kept_complaints() {
    static std::vector<std::string> said;
    return said;
}
constexpr std::size_t complaints_kept = 8;

extern "C" void keep_complaint(void *from, int level, const char *format, va_list args) {
    if (level > AV_LOG_ERROR) {
        return;
    }
    std::array<char, 512> line{};
    int prefix = 1;
    av_log_format_line2(from, level, format, args, line.data(), static_cast<int>(line.size()),
                        &prefix);
    std::string said = line.data();
    while (!said.empty() && said.back() == '\n') {
        said.pop_back();
    }
    const std::lock_guard<std::mutex> hold(complaint_lock);
    std::vector<std::string> &complaints = kept_complaints();
    if (complaints.size() == complaints_kept) {
        complaints.erase(complaints.begin());
    }
    complaints.push_back(std::move(said));
}

std::string complaint() {
    const std::lock_guard<std::mutex> hold(complaint_lock);
    const std::vector<std::string> &complaints = kept_complaints();
    return complaints.empty() ? std::string() : complaints.back();
}

// A decoder that refused a picture for its size (FFmpeg's check says
// "Picture size WxH is invalid") is told as the size check above would.
void check_complaint(const std::string &path) {
    std::vector<std::string> said;
    {
        const std::lock_guard<std::mutex> hold(complaint_lock);
        said = kept_complaints();
    }
    for (const std::string &s : said) {
        const std::size_t at = s.find("Picture size ");
        long long w = 0;
        long long h = 0;
        if (at != std::string::npos &&
            std::sscanf(s.c_str() + at, "Picture size %lldx%lld", &w, &h) == 2) {
            check_size(path, w, h);
        }
    }
}

} // namespace

Source::Source(const std::string &path, int width, int height, Fit fit)
    : path_(path), width_(width), height_(height), fit_(fit),
      luma_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    av_log_set_callback(keep_complaint); // the faults are told by our messages
    check_readable(path);
    AVFormatContext *opened = nullptr;
    if (const int e = avformat_open_input(&opened, path.c_str(), nullptr, nullptr); e < 0) {
        throw Failure(about(path, e == AVERROR_INVALIDDATA
                                      ? "not a picture or a video that FFmpeg can read"
                                      : av_text(e)));
    }
    format_.reset(opened);
    if (std::strcmp(format_->iformat->name, "tty") == 0) {
        // FFmpeg would show a text file as the text in a terminal's font.
        throw Failure(about(path, "text, not a picture or a video"));
    }
    // Probing decodes a frame: a huge picture must be refused before it is.
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVCodecParameters *p = format_->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            check_size(path, p->width, p->height);
        }
    }
    std::vector<AVDictionary *> probe_options(format_->nb_streams, nullptr);
    for (AVDictionary *&d : probe_options) {
        av_dict_set_int(&d, "max_pixels", max_source_pixels, 0);
    }
    const int probed = avformat_find_stream_info(format_.get(), probe_options.data());
    for (AVDictionary *&d : probe_options) {
        av_dict_free(&d);
    }
    if (probed < 0) {
        throw Failure(
            about(path, "not a picture or a video that FFmpeg can read (" + av_text(probed) + ")"));
    }
    const AVCodec *decoder = nullptr;
    stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_ == AVERROR_STREAM_NOT_FOUND) {
        throw Failure(about(path, format_->nb_streams > 0 ? "no video stream (nothing to see)"
                                                          : "not a picture or a video"));
    }
    if (stream_ < 0 || decoder == nullptr) {
        throw Failure(about(path, "its video cannot be decoded (no decoder for it here)"));
    }
    const AVStream *stream = format_->streams[stream_];
    check_size(path, stream->codecpar->width, stream->codecpar->height);
    codec_.reset(avcodec_alloc_context3(decoder));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!codec_ || !frame_ || !packet_) {
        throw std::bad_alloc();
    }
    if (avcodec_parameters_to_context(codec_.get(), stream->codecpar) < 0) {
        throw Failure(about(path, "its video cannot be decoded"));
    }
    codec_->max_pixels = max_source_pixels;
    if (const int e = avcodec_open2(codec_.get(), decoder, nullptr); e < 0) {
        throw Failure(about(path, "its video cannot be decoded (" + av_text(e) + ")"));
    }
    time_base_ = seconds(stream->time_base);
    start_pts_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational r =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (r.num > 0 && r.den > 0) {
        rate_ = av_q2d(r);
    }
}

std::string Source::complaint() {
    return make::complaint();
}

void Source::seek(double t) {
    if (t <= 0) {
        return;
    }
    const auto target = static_cast<std::int64_t>(t / time_base_) + start_pts_;
    if (av_seek_frame(format_.get(), stream_, target, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(codec_.get());
    }
}

// Takes a decoded frame when there is one, feeding packets as needed.
bool Source::receive() {
    for (;;) {
        const int got = avcodec_receive_frame(codec_.get(), frame_.get());
        if (got == 0) {
            decoded_ = true;
            return true;
        }
        if (got == AVERROR_EOF) {
            return false;
        }
        if (got != AVERROR(EAGAIN)) {
            check_complaint(path_);
            throw Failure(about(path_, "damaged video (" + av_text(got) + ")"));
        }
        if (flushed_) {
            return false;
        }
        const int read = av_read_frame(format_.get(), packet_.get());
        if (read < 0) {
            flushed_ = true;
            avcodec_send_packet(codec_.get(), nullptr); // what the decoder holds back
            continue;
        }
        if (packet_->stream_index == stream_) {
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                check_complaint(path_);
                // A damaged packet in a video is skipped; the first picture must decode.
                if (!decoded_ && sent != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet_.get());
                    throw Failure(about(path_, "cannot be decoded (" + av_text(sent) + ")"));
                }
            }
        }
        av_packet_unref(packet_.get());
    }
}

namespace {

// A picture's own colours (RGB or a palette) are sRGB, whose primaries are
// BT.709's: its luminance weighs them so, as scikit-image's rgb2gray does
// (swscale's grey takes BT.601's weights unless told, which made a
// saturated picture's tones differ by a tenth of the range: testsrc2's
// likeness 0.04 apart). A YUV source's luma is already its own.
constexpr std::array<int, 3> rgb_weights = {2125, 7154, 721}; // of 10000
constexpr int weights_total = 10000;

std::uint64_t flags_of(int format) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d != nullptr ? d->flags : 0;
}

// The scaler into grey, told BT.709's weights for an RGB source.
SwsContext *grey_scaler(SwsContext *cached, int width, int height, AVPixelFormat from, int to_width,
                        int to_height) {
    SwsContext *s = sws_getCachedContext(cached, width, height, from, to_width, to_height,
                                         AV_PIX_FMT_GRAY8, SWS_BILINEAR, nullptr, nullptr, nullptr);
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

} // namespace

// A palette's colours are turned into grey here, before the scaler (which
// takes a palette by BT.601's weights whatever it is told).
void Source::grey_from_palette() {
    const auto w = static_cast<std::size_t>(frame_->width);
    const auto h = static_cast<std::size_t>(frame_->height);
    std::array<std::uint8_t, 256> grey{};
    const auto *palette = reinterpret_cast<const std::uint32_t *>(frame_->data[1]);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint32_t argb = palette[i];
        const auto r = static_cast<int>((argb >> 16) & 0xFF);
        const auto g = static_cast<int>((argb >> 8) & 0xFF);
        const auto b = static_cast<int>(argb & 0xFF);
        grey[i] = static_cast<std::uint8_t>(
            (rgb_weights[0] * r + rgb_weights[1] * g + rgb_weights[2] * b + weights_total / 2) /
            weights_total);
    }
    palette_grey_.resize(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t *from =
            frame_->data[0] + y * static_cast<std::size_t>(frame_->linesize[0]);
        for (std::size_t x = 0; x < w; ++x) {
            palette_grey_[y * w + x] = grey[from[x]];
        }
    }
}

// The part of the frame that is shown: the frame's data and size become
// that part's.
void Source::crop_to(const Rect &taken) {
    if (taken == Rect{0, 0, frame_->width, frame_->height}) {
        return;
    }
    frame_->crop_left = static_cast<std::size_t>(taken.x);
    frame_->crop_top = static_cast<std::size_t>(taken.y);
    frame_->crop_right = static_cast<std::size_t>(frame_->width - taken.x - taken.width);
    frame_->crop_bottom = static_cast<std::size_t>(frame_->height - taken.y - taken.height);
    if (av_frame_apply_cropping(frame_.get(), AV_FRAME_CROP_UNALIGNED) < 0) {
        throw Failure(about(path_, "its pixels cannot be cropped"));
    }
}

void Source::convert() {
    check_size(path_, frame_->width, frame_->height);
    const AVRational sar =
        av_guess_sample_aspect_ratio(format_.get(), format_->streams[stream_], frame_.get());
    const double pixel_aspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    const Placement p = place(fit_, frame_->width, frame_->height, pixel_aspect, width_, height_);
    crop_to(p.taken);
    placed_ = p.placed;
    const bool palette = (flags_of(frame_->format) & AV_PIX_FMT_FLAG_PAL) != 0;
    const AVPixelFormat from =
        palette ? AV_PIX_FMT_GRAY8 : static_cast<AVPixelFormat>(frame_->format);
    scaler_.reset(grey_scaler(scaler_.release(), frame_->width, frame_->height, from, placed_.width,
                              placed_.height));
    if (!scaler_) {
        throw Failure(about(path_, "its pixels cannot be converted"));
    }
    std::array<const std::uint8_t *, 4> in = {frame_->data[0], frame_->data[1], frame_->data[2],
                                              frame_->data[3]};
    std::array<int, 4> in_strides = {frame_->linesize[0], frame_->linesize[1], frame_->linesize[2],
                                     frame_->linesize[3]};
    if (palette) {
        grey_from_palette();
        in = {palette_grey_.data(), nullptr, nullptr, nullptr};
        in_strides = {frame_->width, 0, 0, 0};
    }
    const auto at = static_cast<std::size_t>(placed_.y) * static_cast<std::size_t>(width_) +
                    static_cast<std::size_t>(placed_.x);
    std::array<std::uint8_t *, 4> planes = {luma_.data() + at, nullptr, nullptr, nullptr};
    std::array<int, 4> strides = {width_, 0, 0, 0};
    sws_scale(scaler_.get(), in.data(), in_strides.data(), 0, frame_->height, planes.data(),
              strides.data());
}

std::optional<Frame> Source::next() {
    if (!receive()) {
        return std::nullopt;
    }
    convert();
    const std::int64_t pts = frame_->best_effort_timestamp;
    Frame f;
    f.time = pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(pts - start_pts_) * time_base_;
    f.luma = luma_;
    f.placed = placed_;
    av_frame_unref(frame_.get());
    return f;
}

} // namespace make
