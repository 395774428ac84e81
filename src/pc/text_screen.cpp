#include "text_screen.h"

#include "row_store.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace pc {
using namespace row_store;
namespace {

ScreenSize clamp_size(ScreenSize s) {
    return {std::clamp(s.cols, 1, TextScreen::max_size.cols),
            std::clamp(s.rows, 1, TextScreen::max_size.rows)};
}

} // namespace

ScreenSize TextScreen::mode_for(ScreenSize terminal) {
    return {std::clamp(terminal.cols, pc_size.cols, max_size.cols),
            std::clamp(terminal.rows, pc_size.rows, max_size.rows)};
}

std::uint64_t TextScreen::Identity::next() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

TextScreen::TextScreen(ScreenSize size)
    : size_(clamp_size(size)),
      cells_(static_cast<std::size_t>(size_.cols) * static_cast<std::size_t>(size_.rows)),
      blank_line_(static_cast<std::size_t>(size_.cols), blank_),
      row_versions_(static_cast<std::size_t>(size_.rows), version_),
      blank_rows_(static_cast<std::size_t>(size_.rows), 1),
      cleared_(static_cast<std::size_t>(size_.rows)),
      versions_before_clear_(static_cast<std::size_t>(size_.rows), version_),
      known_(static_cast<std::size_t>(size_.rows)), known_bytes_(cells_.size()) {}

std::span<const Cell> TextScreen::row_cells(int r) const {
    const auto cols = static_cast<std::size_t>(size_.cols);
    settle(stored(r));
    return {cells_.data() + stored(r) * cols, cols};
}

std::span<Cell> TextScreen::row_span(int r) {
    const auto cols = static_cast<std::size_t>(size_.cols);
    settle(stored(r));
    return {cells_.data() + stored(r) * cols, cols};
}

void TextScreen::finish_clear(std::size_t stored_row) const {
    const auto cols = static_cast<std::size_t>(size_.cols);
    Cleared &c = cleared_[stored_row];
    const std::size_t from = c.rewritten;
    const bool same = c.same;
    c = Cleared{};
    Cell *const row = cells_.data() + stored_row * cols;
    const std::size_t rest = (cols - from) * sizeof(Cell);
    if (from == 0) {
        // Nothing was written into it: it is the clear's blank row, at the
        // clear's version.
        std::memcpy(row, blank_line_.data(), rest);
        forget_glyphs(stored_row, 0);
        return;
    }
    const bool blank_after = same_cells(row + from, blank_line_.data() + from, cols - from);
    if (same && blank_after) {
        // The row is back as it was before the clear, and nothing has seen it
        // blank: no view need look at it again.
        row_versions_[stored_row] = versions_before_clear_[stored_row];
        return;
    }
    // The row keeps the version of the last write into it.
    if (!blank_after) {
        std::memcpy(row + from, blank_line_.data() + from, rest);
        forget_glyphs(stored_row, from);
    }
}

void TextScreen::leave_for_later(std::size_t stored_row) {
    Cleared &c = cleared_[stored_row];
    if (!c.pending) {
        versions_before_clear_[stored_row] = row_versions_[stored_row];
    }
    // A rewrite so far the same leaves every cell as before the clear.
    c = Cleared{true, true, 0};
    // The rewrite takes the clear's pen: cells in another hold none of the
    // glyphs known.
    const std::uint32_t pen = blank_.bits() & written_keeps;
    if (known_[stored_row].pen != pen) {
        known_[stored_row] = Known{pen, 0};
    }
    row_versions_[stored_row] = version_;
    blank_rows_[stored_row] = 1;
}

void TextScreen::touch_all() {
    std::fill(row_versions_.begin(), row_versions_.end(), version_);
    // A row that moved is not as it was, whatever comes back into it.
    std::fill(versions_before_clear_.begin(), versions_before_clear_.end(), version_);
    std::fill(blank_rows_.begin(), blank_rows_.end(), std::uint8_t{0});
}

void TextScreen::set_size(ScreenSize size) {
    size = clamp_size(size);
    if (size == size_) {
        return;
    }
    ++version_;
    std::vector<Cell> cells(
        static_cast<std::size_t>(size.cols) * static_cast<std::size_t>(size.rows), blank_);
    const int keep_rows = std::min(size.rows, size_.rows);
    const int keep_cols = std::min(size.cols, size_.cols);
    for (int r = 0; r < keep_rows; ++r) {
        const std::span<const Cell> from = row_cells(r);
        std::copy_n(from.begin(), keep_cols,
                    cells.begin() + static_cast<std::ptrdiff_t>(r) * size.cols);
    }
    cells_ = std::move(cells);
    size_ = size;
    blank_line_.assign(static_cast<std::size_t>(size_.cols), blank_);
    top_ = 0;
    row_ = std::min(row_, size_.rows - 1);
    col_ = std::min(col_, size_.cols - 1);
    row_versions_.resize(static_cast<std::size_t>(size_.rows));
    blank_rows_.resize(static_cast<std::size_t>(size_.rows));
    cleared_.assign(static_cast<std::size_t>(size_.rows), Cleared{}); // every cell copied
    known_.assign(static_cast<std::size_t>(size_.rows), Known{});
    known_bytes_.assign(cells_.size(), 0);
    versions_before_clear_.resize(static_cast<std::size_t>(size_.rows));
    touch_all();
}

void TextScreen::clear(attr::Attr a, bool terminal_colours) {
    ++version_;
    // A row rewritten since the last clear, but not as it was, holds cells
    // of neither: it is settled under that clear's blank.
    for (std::size_t r = 0; r < cleared_.size(); ++r) {
        if (cleared_[r].pending && !cleared_[r].same) {
            finish_clear(r);
        }
    }
    const Cell blank{U' ', a,
                     terminal_colours ? std::uint8_t{Cell::terminal_colours} : std::uint8_t{0}};
    if (blank != blank_) {
        std::fill(blank_rows_.begin(), blank_rows_.end(), std::uint8_t{0});
        blank_ = blank;
        blank_line_.assign(static_cast<std::size_t>(size_.cols), blank_);
    }
    // Only the rows not blank already change, and keep where they are in
    // the ring. Their cells are left as they are for now: the program most
    // often writes the same lines again at once (the next picture), and a
    // row that comes back the same from its first column, in one write or
    // several, is then as it was for every view (write_glyphs). Any other
    // use of the row first settles it (settle).
    for (std::size_t r = 0; r < blank_rows_.size(); ++r) {
        if (blank_rows_[r] == 0) {
            leave_for_later(r);
        }
    }
    row_ = 0;
    col_ = 0;
}

void TextScreen::line_feed() {
    if (row_ + 1 < size_.rows) {
        ++row_;
        return;
    }
    // The top row leaves the screen; its storage becomes the new bottom row.
    const Cell under_cursor = at(row_, col_);
    top_ = (top_ + 1) % size_.rows;
    // Every row is now shown one higher.
    touch_all();
    const Cell fill{' ', under_cursor.a,
                    static_cast<std::uint8_t>(under_cursor.flags & Cell::terminal_colours)};
    std::span<Cell> bottom = row_span(row_);
    std::fill(bottom.begin(), bottom.end(), fill);
    forget_glyphs(stored(row_), 0);
    blank_rows_[stored(row_)] = fill == blank_ ? 1 : 0;
}

void TextScreen::put(Cell c) {
    Cell &cell = row_span(row_)[static_cast<std::size_t>(col_)];
    touch(stored(row_));
    forget_glyphs(stored(row_), static_cast<std::size_t>(col_));
    cell.ch = c.ch;
    cell.flags =
        static_cast<std::uint8_t>((cell.flags & ~Cell::unicode) | (c.flags & Cell::unicode));
    if (++col_ == size_.cols) {
        col_ = 0;
        line_feed();
    }
}

void TextScreen::put_unicode(char32_t c) {
    ++version_;
    put(Cell{static_cast<std::uint32_t>(c), 0, Cell::unicode});
}

// The glyphs of a rewrite from the first byte unlike those the row's cells
// hold on, stored (that byte does not act). Out of write_glyphs, so that the
// rewrite of the same bytes, which comes most often, needs none of its
// registers.
[[gnu::noinline]] std::size_t TextScreen::rewrite_unlike(std::size_t stored_row, std::size_t col,
                                                         const unsigned char *p, std::size_t n) {
    const auto cols = static_cast<std::size_t>(size_.cols);
    Cell *const cells = cells_.data() + stored_row * cols + col;
    unsigned char *const known = known_bytes_.data() + stored_row * cols + col;
    Replacing store(blank_.bits() & written_keeps, cells, known);
    const std::size_t more = glyph_run(cells, p, n, store);
    cleared_[stored_row].same = cleared_[stored_row].same && store.same();
    // The bytes stored are known from the first column on only when those
    // before them are.
    Known &k = known_[stored_row];
    if (k.length >= col) {
        k.length = static_cast<std::uint16_t>(std::max<std::size_t>(k.length, col + more));
    }
    return more;
}

// Glyphs written over cells as they are (not into a row a clear has left for
// later): out of write_glyphs too, the rewrite coming far more often.
[[gnu::noinline]] std::size_t TextScreen::write_over(const unsigned char *p, std::size_t n) {
    if (acting[*p]) {
        return 0;
    }
    const std::size_t at = stored(row_);
    Cell *const cells = row_span(row_).data() + col_;
    touch(at);
    forget_glyphs(at, static_cast<std::size_t>(col_));
    Keeping store;
    return glyph_run(cells, p, n, store);
}

// The glyphs at p (at most n) rewritten into the row a clear has left for
// later at stored_row, from where its rewrite has got to, the cursor's
// column: the bytes its cells hold already (none of which acts) need no
// store. How many; the row's status noted.
[[gnu::always_inline]] inline std::size_t
TextScreen::rewrite_glyphs(std::size_t stored_row, const unsigned char *p, std::size_t n) {
    const auto col = static_cast<std::size_t>(col_);
    const std::size_t known = known_[stored_row].length;
    std::size_t done =
        known > col
            ? same_prefix(
                  p, known_bytes_.data() + stored_row * static_cast<std::size_t>(size_.cols) + col,
                  std::min(n, known - col))
            : 0;
    if (done < n && !acting[p[done]]) {
        done += rewrite_unlike(stored_row, col + done, p + done, n - done);
    }
    if (done != 0) {
        Cleared &c = cleared_[stored_row];
        c.rewritten = static_cast<std::uint16_t>(c.rewritten + done);
        // Unless the row comes back as it was, this is its last change so far.
        row_versions_[stored_row] = version_;
        blank_rows_[stored_row] = 0;
    }
    return done;
}

// Put inside write_rest, as is rewrite_glyphs.
[[gnu::always_inline]] inline std::size_t TextScreen::write_glyphs(const unsigned char *p,
                                                                   std::size_t n) {
    const std::size_t at = stored(row_);
    // Text from the first column of a row a clear has left for later, or
    // going on from where the text before stopped; or over cells as they are.
    const std::size_t done = cleared_[at].pending && cleared_[at].rewritten == col_
                                 ? rewrite_glyphs(at, p, n)
                                 : write_over(p, n);
    col_ += static_cast<int>(done);
    if (col_ == size_.cols) {
        col_ = 0;
        line_feed();
    }
    return done;
}

void TextScreen::act(unsigned char byte) {
    switch (byte) {
    case lf:
        col_ = 0;
        line_feed();
        break;
    case cr:
        col_ = 0;
        break;
    case bs:
        col_ = std::max(col_ - 1, 0);
        break;
    case bel:
        ++bells_;
        break;
    case tab:
        do {
            put(Cell{' ', 0, 0});
        } while (col_ % tab_width != 0);
        break;
    default:
        break;
    }
}

// Put inside write: the text most often written, into a row a clear has
// left for later from where its rewrite has got to (the bytes the cells hold
// already need no store), and perhaps the line end after it. How many of the
// n bytes at p it took: short of the row's last column, whose glyph moves on
// to the next row, and of a scroll.
[[gnu::always_inline]] inline std::size_t TextScreen::rewrite(const unsigned char *p,
                                                              std::size_t n) {
    const std::size_t at = stored(row_);
    const auto col = static_cast<std::size_t>(col_);
    const auto cols = static_cast<std::size_t>(size_.cols);
    if (!cleared_[at].pending || cleared_[at].rewritten != col || col + 1 >= cols) {
        return 0;
    }
    const std::size_t done = rewrite_glyphs(at, p, std::min(n, cols - 1 - col));
    if (done != 0 && done + 1 == n && p[done] == lf && row_ + 1 < size_.rows) {
        col_ = 0;
        ++row_;
        return n;
    }
    col_ += static_cast<int>(done);
    return done;
}

[[gnu::noinline]] void TextScreen::write_rest(const unsigned char *p, const unsigned char *end) {
    while (p < end) {
        // Glyphs up to the next acting byte or the end of the row, in one go.
        const auto room = static_cast<std::size_t>(size_.cols - col_);
        const std::size_t glyphs =
            write_glyphs(p, std::min(room, static_cast<std::size_t>(end - p)));
        p += glyphs;
        if (glyphs == 0) {
            act(*p++);
        }
    }
}

void TextScreen::write(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    ++version_;
    const auto *const p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t done = rewrite(p, bytes.size());
    if (done < bytes.size()) {
        write_rest(p + done, p + bytes.size());
    }
}

int TextScreen::take_bells() {
    const int n = bells_;
    bells_ = 0;
    return n;
}

} // namespace pc
