// kaflo-render: a kaflo animation as the PC showed it, to an animated GIF,
// SVG or WebP, a video, a PNG or an asciicast v2 recording.
#include "cast_writer.h"
#include "options.h"
#include "pc/failure.h"
#include "pc/output_file.h"
#include "recorder.h"
#include "vga/cell_painter.h"
#include "vga/font_file.h"
#include "vga/psf_font.h"
#include "writers.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#ifndef KAFLO_VERSION
// The fallback must stay a string literal, since main joins it to "kaflo-render " when --version
// is printed.
#define KAFLO_VERSION "unknown"
#endif
// The VGA font as Debian's console-data installs it. (The tests build a
// kaflo-render whose default font is missing.)
#ifndef KAFLO_RENDER_DEFAULT_FONT
#define KAFLO_RENDER_DEFAULT_FONT "/usr/share/consolefonts/default8x16.psf.gz"
#endif

namespace {

constexpr const char *default_font = KAFLO_RENDER_DEFAULT_FONT;

std::string font_name(const render::Options &o) {
    return o.font.empty() ? default_font : o.font;
}

void run(const render::Options &o) {
    const render::Playback playback{o.file, o.height, o.rate, o.banner};
    const pc::ScreenSize size = pc::TextScreen::pc_size;
    // Each output opened before any input is read: one that is an input is
    // refused.
    if (o.format == render::Format::cast) {
        pc::OutputFile out(o.output, {o.file});
        render::CastWriter cast(out, size);
        render::play(playback, cast);
        out.commit();
        return;
    }
    pc::OutputFile out(o.output, {o.file, font_name(o)});
    const vga::PsfFont font = vga::load_font(o.font, default_font);
    const vga::CellPainter painter(
        font, o.eight_dots ? vga::CellPainter::eight_dots : vga::CellPainter::nine_dots, o.scale);
    const std::unique_ptr<render::PictureSink> writer =
        render::make_picture_writer(o, out, painter);
    render::play(playback, *writer);
    out.commit();
    if (const std::size_t lacked = painter.lacked_count(); lacked > 0) {
        // Not a failure: the output is whole, with stand-ins the user may
        // not want.
        std::fprintf(stderr, "kaflo-render: %s: %zu character%s not in the font, drawn as %s\n",
                     font_name(o).c_str(), lacked, lacked == 1 ? "" : "s",
                     font.has_replacement() ? "its replacement glyph" : "ASCII look-alikes");
    }
}

} // namespace

int main(int argc, char *argv[]) {
    try {
        const render::Options o = render::parse_options(argc, argv);
        if (o.help) {
            std::fputs(render::usage_text(default_font).c_str(), stdout);
            return EXIT_SUCCESS;
        }
        if (o.version) {
            std::puts("kaflo-render " KAFLO_VERSION);
            return EXIT_SUCCESS;
        }
        run(o);
    } catch (...) {
        return pc::report_failure("kaflo-render");
    }
    return EXIT_SUCCESS;
}
