/*
 * Picks the writer for the output format asked for and hands it the options that format uses.
 * Formats whose library was left out at build time still compile to a case, which throws a Failure
 * naming the library and its Debian packages.
 */
#include "writers.h"

#include "gif_writer.h"
#include "pc/failure.h"
#include "png_writer.h"
#include "svg_writer.h"
#ifdef KAFLO_RENDER_WEBP
#include "webp_writer.h"
#endif
#ifdef KAFLO_RENDER_VIDEO
#include "video_writer.h"
#endif

// KAFLO_FFMPEG_PACKAGES: the Debian packages of FFmpeg's libraries, as
// CMake looks for them (cmake/ffmpeg.cmake).

namespace render {
namespace {

// Being noreturn, it can end a case below with neither break nor return. A build with both
// libraries never calls it, hence maybe_unused.
[[noreturn, maybe_unused]] void not_built(const Options &o, const char *what,
                                          const char *packages) {
    throw pc::Failure(pc::about(o.output, std::string("this kaflo-render was built without ") +
                                              what + ", which a " + traits(o.format).extension +
                                              " output needs (Debian: " + packages + ")"));
}

} // namespace

// The writers keep a reference to out, so it must outlive the sink returned.
std::unique_ptr<PictureSink> make_picture_writer(const Options &o, pc::OutputFile &out,
                                                 const vga::CellPainter &painter) {
    const pc::ScreenSize size = pc::TextScreen::pc_size;
    switch (o.format) {
    case Format::gif:
        return std::make_unique<GifWriter>(out, painter, size, o.loop, o.hold_ms);
    case Format::png:
        // A banner takes picture 0, whatever picture the options name.
        return std::make_unique<PngWriter>(out, painter, size, o.banner ? 0 : o.picture, o.file);
    case Format::svg:
        return std::make_unique<SvgWriter>(out, painter, size, o.loop, o.hold_ms, o.scale);
    case Format::webp:
#ifdef KAFLO_RENDER_WEBP
        return std::make_unique<WebpWriter>(out, painter, size, o.loop, o.hold_ms);
#else
        not_built(o, "libwebp", "libwebp-dev");
#endif
    case Format::mp4:
    case Format::webm:
#ifdef KAFLO_RENDER_VIDEO
        // The two video formats share a writer and differ in codec; the format's default quality
        // applies only when none was given.
        return std::make_unique<VideoWriter>(
            out, painter, size,
            VideoWriter::Settings{o.format == Format::mp4 ? VideoWriter::Codec::h264
                                                          : VideoWriter::Codec::vp9,
                                  o.quality.value_or(default_quality(o.format)), o.hold_ms});
#else
        not_built(o, "FFmpeg's libraries", KAFLO_FFMPEG_PACKAGES);
#endif
    // Not a picture format: it leaves the switch for the throw below, which also ends the function
    // for a value outside the enum.
    case Format::cast:
        break;
    }
    throw pc::Failure(pc::about(o.output, "not a picture format"));
}

} // namespace render
