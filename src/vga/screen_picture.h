// The text screen drawn in pixels, kept from one picture to the next: only
// the cells that changed since the last drawing are drawn again.
#pragma once

#include "canvas.h"
#include "cell_painter.h"

#include "pc/text_screen.h"

#include <span>
#include <vector>

namespace vga {

class ScreenPicture {
  public:
    ScreenPicture(const CellPainter &painter, pc::ScreenSize size);

    // Makes the canvas show the screen, which must be of the size given.
    void draw(const pc::TextScreen &screen);

    [[nodiscard]] const Canvas &canvas() const { return canvas_; }
    [[nodiscard]] pc::ScreenSize size() const { return size_; }
    // The cells drawn, row by row.
    [[nodiscard]] std::span<const pc::Cell> cells() const { return cells_; }

  private:
    const CellPainter &painter_;
    pc::ScreenSize size_;
    Canvas canvas_;
    std::vector<pc::Cell> cells_;
};

} // namespace vga
