// kaflo-screen-png OUT.png ARG...: the screen kaflo leaves with that command
// line, whatever it is (the usage text, the open error, the banner), as
// kaflo-render would draw it: the reference for the page's screens that
// kaflo-render makes no picture of, since it stops at a failing command.
#include "pc/output_file.h"
#include "png_writer.h"
#include "vga/cell_painter.h"
#include "vga/psf_font.h"

#include "vga/font_file.h"

#include "dos/recorder_backend.h"

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int kaflo_player(int argc, char *argv[]);

int main(int argc, char *argv[]) {
    if (argc < 2) {
        std::fputs("usage: kaflo-screen-png OUT.png [ARG...]\n", stderr);
        return 2;
    }
    // The arguments are UTF-8, as the page's attributes reach the program.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    try {
        const vga::PsfFont font = vga::read_font_file("/usr/share/consolefonts/default8x16.psf.gz");
        const vga::CellPainter painter(font, vga::CellPainter::nine_dots, 1);
        pc::OutputFile out(argv[1]);
        render::PngWriter png(out, painter, pc::TextScreen::pc_size, 0, "screen");
        std::string name = "kaflo";
        std::vector<char *> args = {name.data()};
        for (int i = 2; i < argc; ++i) {
            args.push_back(argv[i]);
        }
        const int n = static_cast<int>(args.size());
        args.push_back(nullptr);
        dos::RecordedRun run = dos::record(kaflo_player, n, args.data(), png, true);
        png.end(run.last, true);
        out.commit();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kaflo-screen-png: %s\n", e.what());
        return 1;
    }
    return 0;
}
