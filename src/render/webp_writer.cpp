/*
 * Feeds pictures to libwebp's animation encoder through a single ARGB buffer, allocated once and
 * overwritten for each picture. A frame is added with its start time alone, as the encoder takes
 * its length from the next timestamp; finish supplies the last one, then assembles the file in
 * memory and writes it out.
 */
#include "webp_writer.h"

#include "pc/failure.h"

#include "pc/attr.h"

#include <array>
#include <limits>
#include <new>

namespace render {
namespace {

constexpr std::uint32_t opaque = 0xFF000000U;

// The VGA's colours as libwebp's ARGB words, by PC colour number.
constexpr std::array<std::uint32_t, 16> argb_palette() {
    std::array<std::uint32_t, 16> words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const pc::attr::Rgb c = pc::attr::vga[i];
        // Alpha is the top byte, then red, green and blue: a colour of AA, 55, 00 becomes
        // 0xFFAA5500.
        words[i] = opaque | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    }
    return words;
}
constexpr std::array<std::uint32_t, 16> argb = argb_palette();

} // namespace

WebpWriter::WebpWriter(pc::OutputFile &out, const vga::CellPainter &painter, pc::ScreenSize size,
                       int loop, std::uint32_t hold_ms)
    : AnimatedSink(painter, size, {min_frame_ms, hold_ms}), out_(out) {
    const int width = picture_width();
    const int height = picture_height();
    WebPAnimEncoderOptions options{};
    if (WebPAnimEncoderOptionsInit(&options) == 0 || WebPConfigInit(&config_) == 0 ||
        WebPPictureInit(&picture_) == 0) {
        throw pc::Failure(pc::about(out_.path(), "WebP: libwebp is not the version built against"));
    }
    // Plays counted with the first: 0 is forever, as in the options.
    options.anim_params.loop_count = loop == 0 ? 0 : loop + 1;
    options.kmax = 0; // no key frames: a viewer plays it from the start
    // libwebp's default effort: more costs far more time for a file hardly
    // smaller (docs/performance.md, what was tried).
    config_.lossless = 1;
    config_.exact = 1;
    // Has to be set, with the size, before WebPPictureAlloc, which then allocates the argb buffer
    // instead of YUV planes.
    picture_.use_argb = 1;
    picture_.width = width;
    picture_.height = height;
    if (WebPPictureAlloc(&picture_) == 0) {
        throw std::bad_alloc();
    }
    // Owns the pixels inside picture_, not the struct, which is a member; taken only once the
    // allocation has succeeded.
    picture_owner_.reset(&picture_);
    encoder_.reset(WebPAnimEncoderNew(width, height, &options));
    if (!encoder_) {
        throw std::bad_alloc();
    }
}

int WebpWriter::timestamp(std::uint64_t ms) const {
    // The largest int, 2147483647 ms, is about 24.8 days; a larger time would not survive the
    // cast.
    if (ms > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
        throw pc::Failure(
            pc::about(out_.path(), "WebP: longer than a WebP's 24 days of timestamps"));
    }
    return static_cast<int>(ms);
}

// Reads the encoder's last error, so call it right after the failed call and with encoder_ set.
void WebpWriter::fail() const {
    throw pc::Failure(
        pc::about(out_.path(), std::string("WebP: ") + WebPAnimEncoderGetError(encoder_.get())));
}

void WebpWriter::frame(const vga::ScreenPicture &picture, std::span<const pc::Cell>,
                       std::uint64_t start_ms) {
    const vga::Canvas &canvas = picture.canvas();
    for (int y = 0; y < canvas.height(); ++y) {
        // argb_stride counts pixels, not bytes, so it steps the 32-bit pointer directly.
        std::uint32_t *to = picture_.argb + static_cast<std::ptrdiff_t>(y) * picture_.argb_stride;
        for (const std::uint8_t colour : canvas.row(y)) {
            *to++ = argb[colour];
        }
    }
    if (WebPAnimEncoderAdd(encoder_.get(), &picture_, timestamp(start_ms), &config_) == 0) {
        fail();
    }
}

void WebpWriter::finish(std::uint64_t end_ms) {
    // A null frame marks the end: with the last picture at 5000 ms and end_ms at 7000, that
    // picture lasts 2000 ms.
    if (WebPAnimEncoderAdd(encoder_.get(), nullptr, timestamp(end_ms), nullptr) == 0) {
        fail();
    }
    WebPData data;
    WebPDataInit(&data);
    if (WebPAnimEncoderAssemble(encoder_.get(), &data) == 0) {
        fail();
    }
    // Frees the assembled bytes even when the write throws; data itself is on the stack.
    const std::unique_ptr<WebPData, void (*)(WebPData *)> owner(&data, WebPDataClear);
    out_.write(std::span(data.bytes, data.size));
}

} // namespace render
