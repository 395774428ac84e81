// The text screen drawn in pixels, kept from one picture to the next: only
// the cells that changed since the last drawing are drawn again.
#pragma once

#include "canvas.h"
#include "cell_painter.h"

#include "pc/text_screen.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vga {

class ScreenPicture {
  public:
    ScreenPicture(const CellPainter &painter, pc::ScreenSize size);

    // Makes the canvas show the screen, which must be of the size given.
    // Rows the screen has not changed since the last drawing of it are not
    // looked at.
    void draw(const pc::TextScreen &screen);

    // Whether row r of the screen may differ from what is drawn.
    [[nodiscard]] bool row_may_differ(const pc::TextScreen &screen, int r) const {
        return screen.identity() != drawn_screen_ || screen.row_version(r) > drawn_version_;
    }

    [[nodiscard]] const Canvas &canvas() const { return canvas_; }
    [[nodiscard]] pc::ScreenSize size() const { return size_; }
    // The cells drawn, row by row.
    [[nodiscard]] std::span<const pc::Cell> cells() const { return cells_; }

  private:
    const CellPainter &painter_;
    pc::ScreenSize size_;
    Canvas canvas_;
    std::vector<pc::Cell> cells_;
    std::uint64_t drawn_screen_ = 0; // the identity of the screen drawn last
    std::uint64_t drawn_version_ = 0;
};

} // namespace vga
