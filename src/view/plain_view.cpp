#include "plain_view.h"

#include <algorithm>

namespace view {
namespace {

bool is_blank_row(std::span<const pc::Cell> cells) {
    return std::all_of(cells.begin(), cells.end(), [](const pc::Cell &c) { return c.is_blank(); });
}

// How many rows from the top are written: down to the cursor's row, or the
// row above when the cursor stands at the start of a row (after a line
// end), and to every row with text.
int rows_to_write(const pc::TextScreen &s) {
    const int to_cursor = s.col() > 0 ? s.row() + 1 : s.row();
    for (int r = s.size().rows - 1; r >= to_cursor; --r) {
        if (!is_blank_row(s.row_cells(r))) {
            return r + 1;
        }
    }
    return to_cursor;
}

// A row's glyphs up to its trailing blanks: the code page 437 ones in runs,
// the Unicode ones (typed text) one by one.
void append_row(const Charset &charset, std::span<const pc::Cell> cells, std::string &out) {
    auto end = cells.end();
    while (end != cells.begin() && (end - 1)->is_blank()) {
        --end;
    }
    for (auto c = cells.begin(); c != end;) {
        const auto run = std::find_if(
            c, end, [](const pc::Cell &cell) { return (cell.flags & pc::Cell::unicode) != 0; });
        charset.append_glyphs(out, {c, run});
        c = run;
        if (c != end) {
            charset.append(out, *c++);
        }
    }
}

} // namespace

void PlainView::render(pc::TextScreen &s, std::string &out) {
    rendered_version_ = s.version();
    (void)s.take_bells();
    const int rows = rows_to_write(s);
    for (int r = 0; r < rows; ++r) {
        append_row(charset_, s.row_cells(r), out);
        out += line_end_;
    }
}

} // namespace view
