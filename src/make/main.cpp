// kaflo-make: a picture, an animated GIF or a video turned into a kaflo
// animation, its glyphs chosen against the pixels the PC's screen shows.
#include "converter.h"
#include "failure.h"
#include "options.h"

#include "pc/output_file.h"
#include "vga/cell_painter.h"
#include "vga/font_file.h"
#include "vga/psf_font.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#ifndef KAFLO_VERSION
#define KAFLO_VERSION "unknown"
#endif
// The VGA font as Debian's console-data installs it.
#ifndef KAFLO_MAKE_DEFAULT_FONT
#define KAFLO_MAKE_DEFAULT_FONT "/usr/share/consolefonts/default8x16.psf.gz"
#endif

namespace {

// Sets a mistyped command line apart from a conversion that failed, which exits with EXIT_FAILURE.
constexpr int usage_status = 2;
constexpr const char *default_font = KAFLO_MAKE_DEFAULT_FONT;

// An empty o.font means the default, which is looked for first so that its absence can name the
// package to install. A font given with --font goes straight to the reader, and its BadFont is
// turned into a Failure because main has no handler for BadFont.
vga::PsfFont load_font(const make::Options &o) {
    struct stat st {};
    if (o.font.empty() && ::stat(default_font, &st) != 0) {
        throw make::Failure(std::string(default_font) +
                            ": missing: the default font comes with Debian's package "
                            "console-data; install it or give a font with --font");
    }
    try {
        return vga::read_font_file(o.font.empty() ? default_font : o.font);
    } catch (const vga::BadFont &e) {
        throw make::Failure(e.what());
    }
}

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

void run(const make::Options &o) {
    const vga::PsfFont font = load_font(o);
    const vga::CellPainter painter(font, vga::CellPainter::nine_dots, 1);
    const make::Outcome done = make::convert(o, painter);
    if (o.report) {
        // The changes are averaged over the steps between pictures, one fewer than the pictures:
        // 180 changed cells in 10 pictures print as 20.0. A single picture has no step to divide
        // by and prints 0.0.
        std::printf("the whole: SSIM %.3f over %d pictures, %.1f cells changed a picture\n",
                    done.likeness, done.pictures,
                    done.pictures > 1
                        ? static_cast<double>(done.changed_cells) / (done.pictures - 1)
                        : 0.0);
    }
    // One picture needs no rate: the player shows it and waits for a key.
    std::printf("kaflo %s %d", for_shell(o.output).c_str(), o.rows);
    if (done.pictures > 1) {
        std::printf(" %d", done.fps);
    }
    std::printf("\n");
}

} // namespace

// Turns each kind of exception into a message on stderr and an exit status, so the code below it
// only throws. --help and --version are answered before run, so they work without a font or any
// input.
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
        run(o);
    } catch (const make::UsageError &e) {
        std::fprintf(stderr, "kaflo-make: %s\nTry 'kaflo-make --help' for more.\n", e.what());
        return usage_status;
    } catch (const make::Failure &e) {
        std::fprintf(stderr, "kaflo-make: %s\n", e.what());
        return EXIT_FAILURE;
    } catch (const pc::OutputError &e) {
        std::fprintf(stderr, "kaflo-make: %s\n", e.what());
        return EXIT_FAILURE;
    } catch (const std::bad_alloc &) {
        std::fputs("kaflo-make: out of memory\n", stderr);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
