#include "plain_view.h"

#include <algorithm>

namespace view {

void PlainView::render(pc::TextScreen &s, std::string &out) {
    rendered_version_ = s.version();
    (void)s.take_bells();
    const pc::ScreenSize size = s.size();
    // Down to the cursor's row, or the row above when the cursor stands at
    // the start of a row (after a line end), and to every row with text.
    int rows = s.col() > 0 ? s.row() + 1 : s.row();
    for (int r = size.rows - 1; r >= rows; --r) {
        const std::span<const pc::Cell> cells = s.row_cells(r);
        if (!std::all_of(cells.begin(), cells.end(),
                         [](const pc::Cell &c) { return c.is_blank(); })) {
            rows = r + 1;
            break;
        }
    }
    for (int r = 0; r < rows; ++r) {
        const std::span<const pc::Cell> cells = s.row_cells(r);
        auto end = cells.end();
        while (end != cells.begin() && (end - 1)->is_blank()) {
            --end;
        }
        for (auto c = cells.begin(); c != end;) {
            auto run = c;
            while (run != end && (run->flags & pc::Cell::unicode) == 0) {
                ++run;
            }
            charset_.append_glyphs(out, {c, run});
            if (run != end) {
                charset_.append(out, *run++);
            }
            c = run;
        }
        out += line_end_;
    }
}

} // namespace view
