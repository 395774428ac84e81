// How the VGA draws a cell of the text screen: the font's glyph for the
// character, in the attribute's colours, in a cell 9 pixels wide (or 8).
//
// - Foreground: bits 0-3 of the attribute; background: bits 4-6. Bit 7 makes
//   the character blink on the VGA with blinking enabled (the BIOS default);
//   a picture shows the phase in which it is visible, as if it were not set.
// - The ninth column repeats the eighth for the line-drawing bytes
//   0xC0-0xDF, so their lines join; for every other byte it is background.
// - A cell in the terminal's own colours is drawn as the PC's start
//   attribute, light grey on black.
#pragma once

#include "canvas.h"
#include "psf_font.h"

#include "pc/text_screen.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <set>
#include <vector>

namespace vga {

class CellPainter {
  public:
    static constexpr int nine_dots = 9;
    static constexpr int eight_dots = 8;
    static constexpr int max_scale = 8;

    // dots: 9 or 8; scale: each pixel drawn as scale x scale.
    CellPainter(const PsfFont &font, int dots, int scale);

    [[nodiscard]] int cell_width() const { return dots_ * scale_; }
    [[nodiscard]] int cell_height() const { return font_.height() * scale_; }
    [[nodiscard]] int dots() const { return dots_; }
    [[nodiscard]] int scale() const { return scale_; }

    // The colours of the cell: foreground and background PC colour numbers.
    static std::uint8_t foreground(const pc::Cell &c);
    static std::uint8_t background(const pc::Cell &c);

    // Draws the cell at (row, col) of the text screen into the canvas.
    void paint(Canvas &canvas, int row, int col, const pc::Cell &cell) const;

    // The glyph a cell shows, unscaled, top row first: bit (dots - 1 - x)
    // is set where pixel x is foreground, the ninth column's rule applied.
    // The rows are the painter's, or own's for a character looked up by
    // its code point.
    using Rows = std::vector<std::uint16_t>;
    const Rows &glyph_rows(const pc::Cell &cell, Rows &own) const;

    // How many different characters it was asked to draw that the font
    // lacks (drawn as stand-ins, psf_font.h), for a word to the user.
    [[nodiscard]] std::size_t lacked_count() const {
        return lacked_bytes_.count() + lacked_code_points_.size();
    }

  private:
    [[nodiscard]] Rows rows_of(std::size_t glyph, bool line_graphics) const;

    const PsfFont &font_;
    int dots_;
    int scale_;
    std::array<Rows, 256> byte_rows_;
    // What paint met that the font lacks: a record, not the picture's state.
    mutable std::bitset<256> lacked_bytes_;
    mutable std::set<char32_t> lacked_code_points_;
};

} // namespace vga
