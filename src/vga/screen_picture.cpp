/*
 * Keeps a picture of the text screen current by repainting only what changed. cells_ remembers
 * what was last painted in each place, and draw compares the screen with it in the rows that
 * row_may_differ does not rule out.
 */
#include "screen_picture.h"

namespace vga {

ScreenPicture::ScreenPicture(const CellPainter &painter, pc::ScreenSize size)
    : painter_(painter), size_(size),
      canvas_(size.cols * painter.cell_width(), size.rows * painter.cell_height()),
      cells_(static_cast<std::size_t>(size.cols) * static_cast<std::size_t>(size.rows),
             pc::unknown_cell) {}

void ScreenPicture::draw(const pc::TextScreen &screen) {
    for (int r = 0; r < size_.rows; ++r) {
        if (!row_may_differ(screen, r)) {
            continue;
        }
        const std::span<const pc::Cell> row = screen.row_cells(r);
        for (int c = 0; c < size_.cols; ++c) {
            pc::Cell &drawn = cells_[static_cast<std::size_t>(r * size_.cols + c)];
            const pc::Cell &now = row[static_cast<std::size_t>(c)];
            if (!(drawn == now)) {
                painter_.paint(canvas_, r, c, now);
                // Recorded along with the painting, so that cells_ and canvas_ stay in step.
                drawn = now;
            }
        }
    }
    drawn_screen_ = screen.identity();
    drawn_version_ = screen.version();
}

} // namespace vga
