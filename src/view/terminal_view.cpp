#include "terminal_view.h"

#include "cell_scan.h"
#include "pc/number.h"
#include "tty/sequences.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace view {
namespace {

constexpr std::string_view bell = "\a";

// Unchanged cells between two changes are sent again rather than skipped
// when they take no more bytes than the cursor move (CSI n C) would.
constexpr std::size_t move_right_bytes = 4;
// The longest cursor move: CSI, two numbers of an int's ten digits at most,
// ';' and 'H'.
constexpr int max_digits = 10;
constexpr std::size_t max_move_bytes = 2 + 2 * max_digits + 2;
// A run at least this long is worth the look for printable ASCII.
constexpr int wide_run = 16;
// An erase to the end of the row replaces at least this many cells.
constexpr int erase_min_cells = 4;

// The bit of a cell that marks its character as unicode.
constexpr std::uint32_t unicode_bit = pc::cell_flag_bits(pc::Cell::unicode);

} // namespace

std::optional<TerminalView::Changed> TerminalView::changed_cells(const pc::Cell *g,
                                                                 const pc::Cell *f, int n) {
    // Most rows a clear and a rewrite touched come back as they were.
    if (std::memcmp(g, f, static_cast<std::size_t>(n) * sizeof(pc::Cell)) == 0) {
        return std::nullopt;
    }
    const int first = cell_scan::first_difference_in_row(g, f, n);
    return Changed{first, cell_scan::last_difference_in_row(g, f, first, n)};
}

TerminalView::TerminalView(Charset charset, Options options, pc::ScreenSize terminal)
    : charset_(std::move(charset)), options_(options), terminal_(terminal) {
    for (unsigned b = cell_scan::first_printable; b <= cell_scan::last_printable; ++b) {
        const char byte = static_cast<char>(b);
        ascii_is_itself_ = ascii_is_itself_ && charset_.glyph(static_cast<unsigned char>(b)) ==
                                                   std::string_view(&byte, 1);
    }
}

void TerminalView::set_size(pc::ScreenSize terminal) {
    terminal_ = terminal;
    invalidate();
}

void TerminalView::invalidate() {
    front_known_ = false;
    outside_clean_ = false;
    pen_bits_ = unknown_pen;
    cur_row_ = -1;
}

bool TerminalView::outdated(const pc::TextScreen &s) const {
    return !front_known_ || !outside_clean_ || s.version() != rendered_version_;
}

bool TerminalView::may_erase_with(Pen p) const {
    return p.terminal_colours || options_.erase_fills;
}

void TerminalView::set_pen(Pen p, ByteSink &out) {
    const std::uint32_t bits = pen_bits_of(p);
    if (bits == pen_bits_) {
        return;
    }
    if (p.terminal_colours) {
        sgr::append_reset(out.string());
    } else {
        sgr::append(out.string(), p.a, options_.palette);
    }
    pen_bits_ = bits;
}

[[gnu::always_inline]] inline void TerminalView::set_pen_of(const pc::Cell &c, ByteSink &out) {
    if (pen_bits_of(c) != pen_bits_) {
        set_pen(pen_of(c), out);
    }
}

// move_to, resend_gap_if_cheaper and send_run are put inside render_row,
// where they run for every change: as calls they cost more than the work
// they do on a short run (docs/performance.md, what was tried).
[[gnu::always_inline]] inline void TerminalView::move_to(int r, int c, ByteSink &out) {
    if (cur_row_ == r && cur_col_ == c) {
        return;
    }
    char *const start = out.room(max_move_bytes);
    char *p = start;
    const auto put = [&p](std::string_view text) { p = std::copy(text.begin(), text.end(), p); };
    if (cur_row_ == r && c > cur_col_) {
        put(tty::seq::csi);
        if (c - cur_col_ > 1) {
            p = pc::put_decimal(p, c - cur_col_);
        }
        *p++ = 'C';
    } else if (cur_row_ == r && c == 0) {
        *p++ = '\r';
    } else if (cur_row_ >= 0 && cur_row_ + 1 == r && c == 0) {
        // r is a row of the terminal, so the line feed cannot scroll.
        put("\r\n");
    } else if (r == 0 && c == 0) {
        put(tty::seq::cursor_home);
    } else {
        put(tty::seq::csi);
        p = pc::put_decimal(p, r + 1);
        if (c > 0) {
            *p++ = ';';
            p = pc::put_decimal(p, c + 1);
        }
        *p++ = 'H';
    }
    out.advance(static_cast<std::size_t>(p - start));
    cur_row_ = r;
    cur_col_ = c;
}

void TerminalView::put_cell(const pc::Cell &c, ByteSink &out) {
    set_pen_of(c, out);
    if ((c.flags & pc::Cell::unicode) == 0) {
        out.advance(charset_.put_glyph(out.room(Charset::max_glyph_bytes),
                                       static_cast<unsigned char>(c.ch)));
    } else {
        charset_.append(out.string(), c);
    }
    // Autowrap is off: from the last column the cursor goes nowhere.
    cur_col_ = std::min(cur_col_ + 1, terminal_.cols - 1);
}

int TerminalView::erase_start(std::span<const pc::Cell> g, Changed changed) const {
    const int n = static_cast<int>(g.size());
    const pc::Cell tail = g[g.size() - 1];
    const Pen tail_pen = pen_of(tail);
    const bool erase_reaches_outside = shown_.cols < terminal_.cols;
    if (!tail.is_blank() || !may_erase_with(tail_pen) ||
        (erase_reaches_outside && !tail_pen.terminal_colours)) {
        return n;
    }
    // The erase would have to cover the last change at least: when that cell
    // is no blank in the tail's pen, no blank tail reaches it, and the row
    // need not be scanned for one.
    const pc::Cell last = g[static_cast<std::size_t>(changed.last)];
    if (!last.is_blank() || !pc::same_pen(last, tail)) {
        return n;
    }
    // The erase starts at the first change at the earliest.
    const int from = cell_scan::blank_tail_start(g.data(), n, changed.first);
    return changed.last - from + 1 >= erase_min_cells ? from : n;
}

[[gnu::always_inline]] inline void
TerminalView::resend_gap_if_cheaper(std::span<const pc::Cell> g, int r, int c, ByteSink &out) {
    // Every glyph takes a byte at least: a longer gap never costs less.
    if (cur_row_ != r || c <= cur_col_ || pen_bits_ == unknown_pen ||
        static_cast<std::size_t>(c - cur_col_) > move_right_bytes) {
        return;
    }
    // The glyphs are put as they are weighed, and kept only if all of them
    // are in the pen the terminal has, none unicode, within the move's bytes.
    char *const p = out.room(move_right_bytes + Charset::max_glyph_bytes);
    std::size_t bytes = 0;
    for (int k = cur_col_; k < c; ++k) {
        if ((g[k].bits() & (pc::cell_pen_bits | unicode_bit)) != pen_bits_) {
            return;
        }
        bytes += charset_.put_glyph(p + bytes, static_cast<unsigned char>(g[k].ch));
        if (bytes > move_right_bytes) {
            return;
        }
    }
    out.advance(bytes);
    cur_col_ = c;
}

[[gnu::always_inline]] inline int TerminalView::send_run(std::span<const pc::Cell> g, pc::Cell *f,
                                                         int c, int end, ByteSink &out) {
    if ((g[c].flags & pc::Cell::unicode) != 0) {
        put_cell(g[c], out);
        f[c] = g[c];
        return c + 1;
    }
    // The changed cells from here that share the pen and the flags (so no
    // unicode cell either) go out in one go.
    const int e = cell_scan::run_end(g.data(), f, c, end, g[c].bits() & ~pc::cell_char_bits);
    set_pen_of(g[c], out);
    char *const start = out.room(static_cast<std::size_t>(e - c) * Charset::max_glyph_bytes);
    char *p = start;
    if (ascii_is_itself_ && e - c >= wide_run) {
        p = put_long_run(g.data() + c, e - c, p);
        std::copy(g.begin() + c, g.begin() + e, f + c);
    } else {
        for (int k = c; k < e; ++k) {
            p += charset_.put_glyph(p, static_cast<unsigned char>(g[k].ch));
            f[k] = g[k];
        }
    }
    out.advance(static_cast<std::size_t>(p - start));
    cur_col_ = std::min(e, terminal_.cols - 1);
    return e;
}

char *TerminalView::put_long_run(const pc::Cell *cells, int n, char *p) const {
    // Printable ASCII sixteen at a time as far as it goes, then glyph by
    // glyph: a run is mostly the one or the other.
    int k = cell_scan::put_printable_ascii(p, cells, n);
    p += k;
    for (; k < n; ++k) {
        p += charset_.put_glyph(p, static_cast<unsigned char>(cells[k].ch));
    }
    return p;
}

void TerminalView::render_row(const pc::TextScreen &s, int r, ByteSink &out) {
    const int n = shown_.cols;
    const std::span<const pc::Cell> g = s.row_cells(r).first(static_cast<std::size_t>(n));
    pc::Cell *f = front_.data() + static_cast<std::ptrdiff_t>(r) * n;
    const std::optional<Changed> changed = changed_cells(g.data(), f, n);
    if (!changed) {
        return;
    }
    // Blanks from some column to the end of the row may go in one erase.
    const int erase_from = erase_start(g, *changed);
    const int end = std::min(changed->last + 1, erase_from);
    for (int c = changed->first; c < end; c = cell_scan::first_difference(g.data(), f, c, end)) {
        resend_gap_if_cheaper(g, r, c, out);
        move_to(r, c, out);
        // The changed cells from here that share the pen go out in one go.
        c = send_run(g, f, c, end, out);
    }
    if (erase_from < n) {
        move_to(r, erase_from, out);
        set_pen_of(g[g.size() - 1], out);
        out.put(tty::seq::erase_right);
        std::copy(g.begin() + erase_from, g.end(), f + erase_from);
    }
}

void TerminalView::erase_outside(ByteSink &out) {
    if (shown_.cols < terminal_.cols) {
        for (int r = 0; r < shown_.rows; ++r) {
            move_to(r, shown_.cols, out);
            set_pen(Pen{}, out);
            out.put(tty::seq::erase_right);
        }
    }
    if (shown_.rows < terminal_.rows) {
        move_to(shown_.rows, 0, out);
        set_pen(Pen{}, out);
        out.put(tty::seq::erase_below);
    }
    outside_clean_ = true;
}

void TerminalView::render(pc::TextScreen &s, std::string &whole) {
    ByteSink out(whole);
    out.put(tty::seq::begin_update);
    const pc::ScreenSize shown{std::min(terminal_.cols, s.size().cols),
                               std::min(terminal_.rows, s.size().rows)};
    // The front holds this screen's rows as of its last render: only the rows
    // changed since need a look.
    const bool rows_known = front_known_ && shown == shown_ && s.identity() == rendered_screen_;
    if (shown != shown_) {
        shown_ = shown;
        front_known_ = false;
    }
    const std::size_t cells =
        static_cast<std::size_t>(shown_.cols) * static_cast<std::size_t>(shown_.rows);
    if (!cleared_once_) {
        // The one full erase: whatever the user had on the terminal goes,
        // as with clear(1), and every cell is then known to be blank.
        set_pen(Pen{}, out);
        out.put(tty::seq::erase_all);
        cur_row_ = 0;
        cur_col_ = 0;
        front_.assign(cells, pc::Cell{});
        front_known_ = true;
        outside_clean_ = true;
        cleared_once_ = true;
    } else if (!front_known_) {
        front_.assign(cells, pc::unknown_cell);
        outside_clean_ = false;
    }
    for (int r = 0; r < shown_.rows; ++r) {
        if (!rows_known || s.row_version(r) > rendered_version_) {
            render_row(s, r, out);
        }
    }
    if (!outside_clean_) {
        erase_outside(out);
    }
    if (s.take_bells() > 0) {
        out.put(bell);
    }
    out.put(tty::seq::end_update);
    front_known_ = true;
    rendered_version_ = s.version();
    rendered_screen_ = s.identity();
}

void TerminalView::park_cursor(const pc::TextScreen &s, std::string &out) const {
    // A fresh line below what is shown: the cursor's row when it stands at
    // the start of one, else the next; past the terminal's last row, a line
    // end there (in the default pen, so the new row is the terminal's own).
    const int row = s.col() == 0 ? s.row() : s.row() + 1;
    out += tty::seq::sgr_reset;
    out += tty::seq::csi;
    pc::append_number(out, std::min(row, terminal_.rows - 1) + 1);
    out += 'H';
    if (row >= terminal_.rows) {
        out += "\r\n";
    }
}

} // namespace view
