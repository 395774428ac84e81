// kaflo-make: a picture, an animated GIF or a video turned into a kaflo
// animation, its glyphs chosen against the pixels the PC's screen shows.
#include "converter.h"
#include "options.h"

#include "pc/failure.h"
#include "pc/output_file.h"
#include "vga/cell_painter.h"
#include "vga/font_file.h"
#include "vga/psf_font.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef KAFLO_VERSION
#define KAFLO_VERSION "unknown"
#endif
// The VGA font as Debian's console-data installs it.
#ifndef KAFLO_MAKE_DEFAULT_FONT
#define KAFLO_MAKE_DEFAULT_FONT "/usr/share/consolefonts/default8x16.psf.gz"
#endif

namespace {

constexpr const char *default_font = KAFLO_MAKE_DEFAULT_FONT;

// The file name as the shell takes it back: quoted when it needs to be.
std::string for_shell(const std::string &name) {
    // front() needs at least one character: parse_options has refused an empty OUTPUT before run
    // gets here.
    const bool plain = name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789._/+-,=:@%") == std::string::npos &&
                       name.front() != '-';
    if (plain) {
        return name;
    }
    std::string quoted = "'";
    for (const char c : name) {
        // Nothing can be escaped inside single quotes, so a quote in the name closes them, adds an
        // escaped quote and opens them again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The status of a run whose input decoded only in part: its pictures are
// written, and a script sees that not all of it was there.
constexpr int partly_decoded = 3;

pc::OutputFile output_of(const make::Options &o) {
    const std::vector<std::string> inputs = {o.input, o.font.empty() ? default_font : o.font};
    return make::to_standard_output(o) ? pc::OutputFile(pc::standard_output, inputs)
                                       : pc::OutputFile(o.output, inputs);
}

int run(const make::Options &o) {
    // Opened before any input is read: an output that is one of them is
    // refused.
    pc::OutputFile out = output_of(o);
    const vga::PsfFont font = vga::load_font(o.font, default_font);
    const vga::CellPainter painter(font, vga::CellPainter::nine_dots, 1);
    const make::Outcome done = make::convert(o, painter, out);
    if (!done.damage.empty()) {
        std::fprintf(stderr, "kaflo-make: warning: %s\n", done.damage.c_str());
    }
    if (o.report) {
        std::fprintf(make::report_stream(o),
                     "the whole: tone %.1f dB, structure %.3f (the old SSIM %.3f) over %d "
                     "pictures, %.1f cells changed a picture\n",
                     done.tone, done.structure, done.old_likeness, done.pictures,
                     done.pictures > 1
                         ? static_cast<double>(done.changed_cells) / (done.pictures - 1)
                         : 0.0);
    }
    // One picture needs no rate: the player shows it and waits for a key.
    // (An animation on standard output is played by whatever reads it.)
    if (!make::to_standard_output(o)) {
        std::printf("kaflo %s %d", for_shell(o.output).c_str(), o.rows);
        if (done.pictures > 1) {
            std::printf(" %d", done.fps);
        }
        std::printf("\n");
    }
    return done.damage.empty() ? EXIT_SUCCESS : partly_decoded;
}

} // namespace

int main(int argc, char *argv[]) {
    try {
        const make::Options o = make::parse_options(argc, argv);
        if (o.help) {
            std::fputs(make::usage_text(default_font).c_str(), stdout);
            return EXIT_SUCCESS;
        }
        if (o.version) {
            std::puts("kaflo-make " KAFLO_VERSION);
            return EXIT_SUCCESS;
        }
        return run(o);
    } catch (...) {
        return pc::report_failure("kaflo-make");
    }
}
