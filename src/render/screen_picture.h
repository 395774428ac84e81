// The text screen drawn in pixels, kept from one picture to the next: only
// the cells that changed since the last drawing are drawn again.
#pragma once

#include "canvas.h"
#include "cell_painter.h"

#include "console/text_screen.h"

#include <span>
#include <vector>

namespace render {

class ScreenPicture {
  public:
    ScreenPicture(const CellPainter &painter, dos::ScreenSize size);

    // Makes the canvas show the screen, which must be of the size given.
    void draw(const dos::TextScreen &screen);

    [[nodiscard]] const Canvas &canvas() const { return canvas_; }
    [[nodiscard]] dos::ScreenSize size() const { return size_; }
    // The cells drawn, row by row.
    [[nodiscard]] std::span<const dos::Cell> cells() const { return cells_; }

  private:
    const CellPainter &painter_;
    dos::ScreenSize size_;
    Canvas canvas_;
    std::vector<dos::Cell> cells_;
};

} // namespace render
