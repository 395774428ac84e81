#include "source.h"

#include "ffmpeg_log.h"
#include "pc/failure.h"
#include "timing.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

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

namespace {

std::string av_text(int error) {
    // av_strerror writes a generic text even for a code it does not know, so its result needs no
    // check.
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(error, text.data(), text.size());
    return text.data();
}

// What FFmpeg said last, for a failure's message: " (the webp decoder: ...)".
std::string in_brackets(const std::string &said) {
    return said.empty() ? std::string() : " (" + said + ")";
}

// The file's own faults, told plainly before FFmpeg guesses at it.
void check_readable(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw pc::Failure(pc::about(path, std::strerror(errno)));
    }
    struct stat st {};
    const int got = ::fstat(fd, &st);
    ::close(fd);
    if (got == 0 && S_ISDIR(st.st_mode)) {
        throw pc::Failure(pc::about(path, std::strerror(EISDIR)));
    }
    if (got == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        throw pc::Failure(pc::about(path, "empty file"));
    }
}

void check_size(const std::string &path, std::int64_t w, std::int64_t h) {
    if (w > 0 && h > 0 && w * h > max_source_pixels) {
        throw pc::Failure(pc::about(path, std::to_string(w) + "x" + std::to_string(h) +
                                              " pixels: too large a picture (at most " +
                                              std::to_string(max_source_pixels / 1000000) +
                                              " million pixels)"));
    }
}

// A denominator of 0 gives 0 instead of a division by zero.
double seconds(AVRational r) {
    return r.den != 0 ? av_q2d(r) : 0;
}

// A decoder that refused a picture for its size (FFmpeg's check says
// "Picture size WxH is invalid") is told as the size check above would.
void check_complaint(const std::string &path) {
    for (const ffmpeg_log::Said &s : ffmpeg_log::recent()) {
        long long w = 0;
        long long h = 0;
        if (std::sscanf(s.what.c_str(), "Picture size %lldx%lld", &w, &h) == 2) {
            check_size(path, w, h);
        }
    }
}

// A GIF ends with its trailer, ';': FFmpeg's reader drops a last frame cut
// short without a word.
bool cut_gif(const std::string &path, const char *format) {
    constexpr char trailer = ';';
    if (std::strcmp(format, "gif") != 0) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    char last = trailer;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        last = ::pread(fd, &last, 1, st.st_size - 1) == 1 ? last : trailer;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return last != trailer;
}

// "12 frames", "1 frame".
std::string counted(int n, const char *one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

} // namespace

Source::Source(const std::string &path, int width, int height, Fit fit)
    : path_(path), grey_(path, width, height, fit) {
    ffmpeg_log::keep(); // the faults are told by our messages
    check_readable(path);
    open_format();
    probe();
    open_decoder();
    read_stream_facts();
    complaints_before_ = ffmpeg_log::count();
}

void Source::open_format() {
    AVFormatContext *opened = nullptr;
    if (const int e = avformat_open_input(&opened, path_.c_str(), nullptr, nullptr); e < 0) {
        throw pc::Failure(pc::about(path_, e == AVERROR_INVALIDDATA
                                               ? "not a picture or a video that FFmpeg can read"
                                               : av_text(e)));
    }
    format_.reset(opened);
    if (std::strcmp(format_->iformat->name, "tty") == 0) {
        // FFmpeg would show a text file as the text in a terminal's font.
        throw pc::Failure(pc::about(path_, "text, not a picture or a video"));
    }
}

// The streams' facts, found by decoding a frame or so: a huge picture must
// be refused before it is.
void Source::probe() {
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVCodecParameters *p = format_->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            check_size(path_, p->width, p->height);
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
        throw pc::Failure(pc::about(path_, "not a picture or a video that FFmpeg can read" +
                                               in_brackets(av_text(probed))));
    }
}

void Source::open_decoder() {
    const AVCodec *decoder = nullptr;
    stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_ == AVERROR_STREAM_NOT_FOUND) {
        throw pc::Failure(pc::about(path_, format_->nb_streams > 0
                                               ? "no video stream (nothing to see)"
                                               : "not a picture or a video"));
    }
    if (stream_ < 0 || decoder == nullptr) {
        throw pc::Failure(pc::about(path_, "its video cannot be decoded (no decoder for it here)"));
    }
    const AVStream *stream = format_->streams[stream_];
    check_size(path_, stream->codecpar->width, stream->codecpar->height);
    codec_.reset(avcodec_alloc_context3(decoder));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!codec_ || !frame_ || !packet_) {
        throw std::bad_alloc();
    }
    if (avcodec_parameters_to_context(codec_.get(), stream->codecpar) < 0) {
        throw pc::Failure(pc::about(path_, "its video cannot be decoded"));
    }
    codec_->max_pixels = max_source_pixels;
    if (const int e = avcodec_open2(codec_.get(), decoder, nullptr); e < 0) {
        throw pc::Failure(
            pc::about(path_, "its video cannot be decoded" + in_brackets(av_text(e))));
    }
}

// Its time base, start, rate, length and the turn its display matrix asks
// for (a phone's video held upright is stored on its side).
void Source::read_stream_facts() {
    AVStream *stream = format_->streams[stream_];
    time_base_ = seconds(stream->time_base);
    start_pts_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational r =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (r.num > 0 && r.den > 0) {
        rate_ = av_q2d(r);
    }
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        duration_ = static_cast<double>(stream->duration) * time_base_;
    } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
        duration_ = static_cast<double>(format_->duration) / AV_TIME_BASE;
    }
    const auto *matrix = reinterpret_cast<const std::int32_t *>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (matrix != nullptr) {
        const double degrees = av_display_rotation_get(matrix);
        turn_ = std::isfinite(degrees) ? turn_of(degrees) : Turn::none;
    }
}

std::string Source::complaint() {
    return ffmpeg_log::last();
}

void Source::seek(double t) {
    if (t <= 0) {
        return;
    }
    // Seconds to ticks: 2.5 s at a time base of 1/1000 is 2500, plus the stream's start.
    const auto target = static_cast<std::int64_t>(t / time_base_) + start_pts_;
    // AVSEEK_FLAG_BACKWARD lands on a key frame at or before the target, so the next frames may be
    // earlier than t and are told by their time. The flush drops what the decoder held from the
    // old position. flushed_ is not reset, so a seek belongs before the input's end is reached.
    if (av_seek_frame(format_.get(), stream_, target, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(codec_.get());
    }
}

// A packet or frame that did not decode: the first picture must, past it
// the rest of a damaged video is still shown.
void Source::note_damage(int error) {
    check_complaint(path_);
    if (damage_.frames == 0 && error != AVERROR_INVALIDDATA) {
        throw pc::Failure(pc::about(path_, "cannot be decoded" + in_brackets(av_text(error))));
    }
    ++damage_.lost;
}

// Whether the decoder gave a frame; false at its end, or when it wants
// more packets.
bool Source::take_decoded() {
    const int got = avcodec_receive_frame(codec_.get(), frame_.get());
    if (got == 0) {
        ++damage_.frames;
        if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
            ++damage_.damaged;
        }
        return true;
    }
    if (got != AVERROR_EOF && got != AVERROR(EAGAIN)) {
        note_damage(got);
    }
    return false;
}

// Sends the decoder the stream's next packet, or its end.
void Source::feed() {
    const int read = av_read_frame(format_.get(), packet_.get());
    if (read < 0) {
        flushed_ = true;
        damage_.cut_short = read != AVERROR_EOF || cut_gif(path_, format_->iformat->name);
        avcodec_send_packet(codec_.get(), nullptr); // what the decoder holds back
        return;
    }
    if (packet_->stream_index == stream_) {
        const int sent = avcodec_send_packet(codec_.get(), packet_.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            av_packet_unref(packet_.get());
            note_damage(sent);
            return;
        }
    }
    av_packet_unref(packet_.get());
}

// Takes a decoded frame when there is one, feeding packets as needed.
bool Source::receive() {
    for (;;) {
        if (take_decoded()) {
            return true;
        }
        if (flushed_) {
            return false;
        }
        feed();
    }
}

std::optional<Frame> Source::next() {
    if (!receive()) {
        return std::nullopt;
    }
    const AVRational sar =
        av_guess_sample_aspect_ratio(format_.get(), format_->streams[stream_], frame_.get());
    check_size(path_, frame_->width, frame_->height);
    grey_.take(*frame_, sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0, turn_);
    const std::int64_t pts = frame_->best_effort_timestamp;
    Frame f;
    f.time = pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(pts - start_pts_) * time_base_;
    f.luma = grey_.luma();
    f.alpha = grey_.alpha();
    f.placed = grey_.placed();
    damage_.last_time = f.time;
    av_frame_unref(frame_.get());
    return f;
}

std::string Source::damage_told() const {
    // FFmpeg's complaints while decoding damage a picture as much as a flag.
    const bool complained = ffmpeg_log::count() > complaints_before_;
    if (!damage_.any() && !complained) {
        return {};
    }
    std::string told =
        pc::about(path_, "decoded only in part: " + counted(damage_.frames, "frame") + " read");
    if (damage_.damaged > 0) {
        told += ", " + std::to_string(damage_.damaged) + " of them damaged";
    } else if (!damage_.any()) {
        told += damage_.frames == 1 ? ", damaged" : ", some damaged";
    }
    if (damage_.lost > 0) {
        told += ", and " + std::to_string(damage_.lost) + " that did not decode";
    }
    if (damage_.cut_short) {
        told += "; the file breaks off after " + seconds_said(damage_.last_time);
    }
    return told + in_brackets(complained ? ffmpeg_log::last() : std::string());
}

} // namespace make
