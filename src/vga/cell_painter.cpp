/*
 * Paints text cells into a canvas as PC colour numbers, one per pixel. The constructor turns the
 * glyphs of all 256 byte values into row bit masks once; glyph_rows hands these out, or builds
 * rows on the spot for a cell that holds a code point, and paint scales them up. The font is held
 * by reference and must outlive the painter. Although paint is const, it records characters the
 * font lacks, so threads sharing a painter need a lock.
 */
#include "cell_painter.h"

#include <algorithm>

namespace vga {
namespace {

constexpr unsigned char first_line_graphics = 0xC0;
constexpr unsigned char last_line_graphics = 0xDF;
constexpr std::uint8_t foreground_bits = 0x0F;
constexpr std::uint8_t background_bits = 0x07;
constexpr int background_shift = 4;

} // namespace

CellPainter::CellPainter(const PsfFont &font, int dots, int scale)
    : font_(font), dots_(dots), scale_(scale) {
    // An int counter, since an unsigned char would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        byte_rows_[byte] = rows_of(font.index_for_byte(byte),
                                   byte >= first_line_graphics && byte <= last_line_graphics);
    }
}

CellPainter::Rows CellPainter::rows_of(std::size_t glyph, bool line_graphics) const {
    Rows rows;
    for (const std::uint8_t bits : font_.glyph(glyph)) {
        std::uint16_t r = bits;
        // The shift frees bit 0 for the ninth column: 0x81 becomes 0x102, or 0x103 for line
        // graphics, which copy the eighth pixel there.
        if (dots_ == nine_dots) {
            r = static_cast<std::uint16_t>(r << 1);
            if (line_graphics) {
                r |= bits & 1;
            }
        }
        rows.push_back(r);
    }
    return rows;
}

std::uint8_t CellPainter::foreground(const pc::Cell &c) {
    const pc::attr::Attr a = (c.flags & pc::Cell::terminal_colours) != 0
                                 ? pc::attr::start
                                 : static_cast<pc::attr::Attr>(c.a);
    return a & foreground_bits;
}

std::uint8_t CellPainter::background(const pc::Cell &c) {
    const pc::attr::Attr a = (c.flags & pc::Cell::terminal_colours) != 0
                                 ? pc::attr::start
                                 : static_cast<pc::attr::Attr>(c.a);
    // The mask drops the blink bit: 0x9E shifted is 9, which leaves background 1.
    return (a >> background_shift) & background_bits;
}

// The result may refer to own, so own must live as long as the result is used.
const CellPainter::Rows &CellPainter::glyph_rows(const pc::Cell &cell, Rows &own) const {
    if ((cell.flags & pc::Cell::unicode) != 0) {
        own = rows_of(font_.index_for_code_point(cell.ch), false);
        if (font_.lacks_code_point(cell.ch)) {
            lacked_code_points_.insert(cell.ch);
        }
        return own;
    }
    const auto byte = static_cast<unsigned char>(cell.ch);
    if (font_.lacks_byte(byte)) {
        lacked_bytes_.set(byte);
    }
    return byte_rows_[byte];
}

void CellPainter::paint(Canvas &canvas, int row, int col, const pc::Cell &cell) const {
    Rows own;
    const Rows *rows = &glyph_rows(cell, own);
    const std::uint8_t fg = foreground(cell);
    const std::uint8_t bg = background(cell);
    const int x0 = col * cell_width();
    const int y0 = row * cell_height();
    const auto width = static_cast<std::size_t>(cell_width());
    for (std::size_t gy = 0; gy < rows->size(); ++gy) {
        const std::uint16_t bits = (*rows)[gy];
        const int y = y0 + static_cast<int>(gy) * scale_;
        // Nothing is clipped here: the canvas row must reach at least x0 + width.
        std::span<std::uint8_t> line = canvas.row(y).subspan(static_cast<std::size_t>(x0), width);
        for (int x = 0; x < dots_; ++x) {
            // The highest bit is the leftmost pixel: with 9 dots, x = 0 tests bit 8 and x = 8
            // tests bit 0.
            const bool on = ((bits >> (dots_ - 1 - x)) & 1) != 0;
            std::fill_n(line.begin() + x * scale_, scale_, on ? fg : bg);
        }
        // The finished line is repeated below itself: at scale 2, glyph row 3 fills y0 + 6 and is
        // copied to y0 + 7. At scale 1 nothing is copied.
        for (int copy = 1; copy < scale_; ++copy) {
            std::copy(line.begin(), line.end(),
                      canvas.row(y + copy).begin() + static_cast<std::ptrdiff_t>(x0));
        }
    }
}

} // namespace vga
