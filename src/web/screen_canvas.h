// The text screen as the page's canvas holds it: painted by the VGA's
// painter (the same as kaflo-render's pictures) at one pixel a dot, and
// turned into the canvas's RGBA pixels, only where cells changed. The page
// scales the canvas, never blending its pixels.
#pragma once

#include "vga/canvas.h"
#include "vga/cell_painter.h"
#include "vga/psf_font.h"
#include "vga/screen_picture.h"

#include "pc/text_screen.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace web {

class ScreenCanvas {
  public:
    explicit ScreenCanvas(const vga::PsfFont &font);

    // Makes the pixels show the screen; returns the parts that changed, in
    // pixels, valid until the next draw.
    std::span<const vga::Rect> draw(const pc::TextScreen &screen);

    // The pixels, RGBA in memory order, row by row.
    [[nodiscard]] const std::uint32_t *rgba() const { return rgba_.data(); }
    [[nodiscard]] int width() const { return picture_.canvas().width(); }
    [[nodiscard]] int height() const { return picture_.canvas().height(); }

    // The rows of the screen drawn, in UTF-8, each without its trailing
    // blanks, one line feed after each.
    [[nodiscard]] std::string text() const;

  private:
    // Finds the runs of cells of the screen not drawn yet, into changed_.
    void find_changes(const pc::TextScreen &screen);

    vga::CellPainter painter_;
    vga::ScreenPicture picture_;
    std::vector<std::uint32_t> rgba_;
    std::vector<vga::Rect> changed_;
};

} // namespace web
