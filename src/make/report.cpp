#include "report.h"

#include "glyphs.h"

#include "vga/canvas.h"
#include "vga/cell_painter.h"

#include <vector>

namespace make {
namespace {

// The cells as the screen shows them, in tones 0..0xAA.
std::vector<float> shown(const vga::CellPainter &painter, std::span<const unsigned char> bytes,
                         int columns, int rows) {
    vga::Canvas canvas(columns * painter.cell_width(), rows * painter.cell_height());
    pc::Cell cell;
    cell.a = picture_attribute;
    cell.flags = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            cell.ch = bytes[static_cast<std::size_t>(r * columns + c)];
            painter.paint(canvas, r, c, cell);
        }
    }
    const std::uint8_t fg = vga::CellPainter::foreground(cell);
    std::vector<float> tones;
    tones.reserve(static_cast<std::size_t>(canvas.width()) *
                  static_cast<std::size_t>(canvas.height()));
    for (int y = 0; y < canvas.height(); ++y) {
        for (const std::uint8_t p : canvas.row(y)) {
            tones.push_back(p == fg ? ink : paper);
        }
    }
    return tones;
}

} // namespace

Report::Report(std::FILE *to, const vga::CellPainter &painter, int columns, int rows)
    : to_(to), painter_(painter), columns_(columns), rows_(rows) {}

void Report::picture(int n, std::span<const unsigned char> bytes, std::span<const float> target,
                     int changed) {
    const Likeness l = likeness(shown(painter_, bytes, columns_, rows_), target,
                                columns_ * painter_.cell_width(), rows_ * painter_.cell_height());
    std::fprintf(to_,
                 "picture %d: tone %.1f dB, structure %.3f (the old SSIM %.3f), %d cells "
                 "changed\n",
                 n, l.tone, l.structure(), l.old(), changed);
    last_ = l;
    add(l);
}

void Report::same(int n) {
    std::fprintf(to_, "picture %d: the same as the one before\n", n);
    add(last_);
}

void Report::add(const Likeness &l) {
    ++pictures_;
    tone_error_ += l.tone_error;
    structure_ += l.structure();
    old_ += l.old();
}

double Report::tone() const {
    return psnr(tone_error_ / pictures_);
}

double Report::structure() const {
    return structure_ / pictures_;
}

double Report::old() const {
    return old_ / pictures_;
}

} // namespace make
