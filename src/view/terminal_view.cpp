#include "terminal_view.h"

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
// What a render makes room for in the output before it starts.
constexpr std::size_t reserved_bytes = std::size_t{16} * 1024;
// An erase to the end of the row replaces at least this many cells.
constexpr int erase_min_cells = 4;

// A few bytes appended one by one: quicker than a call that copies them.
void append_short(std::string &out, std::string_view bytes) {
    for (const char b : bytes) {
        out.push_back(b);
    }
}

// Cells are compared two at a time, as one 64-bit word.
std::uint64_t pair_at(const pc::Cell *cells, int c) {
    std::uint64_t w = 0;
    std::memcpy(&w, cells + c, sizeof w);
    return w;
}

std::uint64_t cell_pair(pc::Cell a, pc::Cell b) {
    return static_cast<std::uint64_t>(a.bits()) | (static_cast<std::uint64_t>(b.bits()) << 32);
}

// The first column in [from, to) where a and b differ, or to.
int first_difference(const pc::Cell *a, const pc::Cell *b, int from, int to) {
    int c = from;
    while (to - c >= 4 &&
           ((pair_at(a, c) ^ pair_at(b, c)) | (pair_at(a, c + 2) ^ pair_at(b, c + 2))) == 0) {
        c += 4;
    }
    while (c < to && a[c] == b[c]) {
        ++c;
    }
    return c;
}

// The last column below to where a and b differ; there is one at or after from.
int last_difference(const pc::Cell *a, const pc::Cell *b, int from, int to) {
    int c = to;
    while (c - from >= 4 && ((pair_at(a, c - 2) ^ pair_at(b, c - 2)) |
                             (pair_at(a, c - 4) ^ pair_at(b, c - 4))) == 0) {
        c -= 4;
    }
    do {
        --c;
    } while (a[c] == b[c]);
    return c;
}

} // namespace

std::optional<TerminalView::Changed> TerminalView::changed_cells(const pc::Cell *g,
                                                                 const pc::Cell *f, int n) {
    // Most rows a clear and a rewrite touched come back as they were.
    if (std::memcmp(g, f, static_cast<std::size_t>(n) * sizeof(pc::Cell)) == 0) {
        return std::nullopt;
    }
    const int first = first_difference(g, f, 0, n);
    return Changed{first, last_difference(g, f, first, n)};
}

TerminalView::TerminalView(Charset charset, Options options, pc::ScreenSize terminal)
    : charset_(std::move(charset)), options_(options), terminal_(terminal) {}

void TerminalView::set_size(pc::ScreenSize terminal) {
    terminal_ = terminal;
    invalidate();
}

void TerminalView::invalidate() {
    front_known_ = false;
    outside_clean_ = false;
    pen_.reset();
    cur_row_ = -1;
}

bool TerminalView::outdated(const pc::TextScreen &s) const {
    return !front_known_ || !outside_clean_ || s.version() != rendered_version_;
}

bool TerminalView::may_erase_with(Pen p) const {
    return p.is_default || options_.erase_fills;
}

void TerminalView::set_pen(Pen p, std::string &out) {
    if (pen_ == p) {
        return;
    }
    if (p.is_default) {
        pen::append_default_pen(out);
    } else {
        pen::append_sgr(out, p.a, options_.palette);
    }
    pen_ = p;
}

void TerminalView::move_to(int r, int c, std::string &out) {
    if (cur_row_ == r && cur_col_ == c) {
        return;
    }
    // Put together here and appended in one go: a move is sent for nearly
    // every change.
    std::array<char, max_move_bytes> buf{};
    char *p = buf.data();
    const auto put = [&p](std::string_view text) { p = std::copy(text.begin(), text.end(), p); };
    if (cur_row_ == r && c > cur_col_) {
        put(tty::seq::csi);
        if (c - cur_col_ > 1) {
            p = std::to_chars(p, p + max_digits, c - cur_col_).ptr;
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
        p = std::to_chars(p, p + max_digits, r + 1).ptr;
        if (c > 0) {
            *p++ = ';';
            p = std::to_chars(p, p + max_digits, c + 1).ptr;
        }
        *p++ = 'H';
    }
    out.append(buf.data(), p);
    cur_row_ = r;
    cur_col_ = c;
}

void TerminalView::put_cell(const pc::Cell &c, std::string &out) {
    set_pen(pen_of(c), out);
    if ((c.flags & pc::Cell::unicode) == 0) {
        append_short(out, charset_.glyph(static_cast<unsigned char>(c.ch)));
    } else {
        charset_.append(out, c);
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
        (erase_reaches_outside && !tail_pen.is_default)) {
        return n;
    }
    const int from = std::max(blank_tail_start(g, tail_pen), changed.first);
    return changed.last - from + 1 >= erase_min_cells ? from : n;
}

int TerminalView::blank_tail_start(std::span<const pc::Cell> g, Pen tail_pen) {
    const pc::Cell *const cells = g.data();
    int t = static_cast<int>(g.size()) - 1;
    // Two cells at a time while both are the very cell that ends the row.
    const std::uint64_t two_tails = cell_pair(cells[t], cells[t]);
    while (t >= 2 && pair_at(cells, t - 2) == two_tails) {
        t -= 2;
    }
    while (t > 0 && cells[t - 1].is_blank() && pen_of(cells[t - 1]) == tail_pen) {
        --t;
    }
    return t;
}

void TerminalView::resend_gap_if_cheaper(std::span<const pc::Cell> g, int r, int c,
                                         std::string &out) {
    // Every glyph takes a byte at least: a longer gap never costs less.
    if (cur_row_ != r || c <= cur_col_ || !pen_ ||
        static_cast<std::size_t>(c - cur_col_) > move_right_bytes) {
        return;
    }
    std::size_t bytes = 0;
    bool same_pen = true;
    for (int k = cur_col_; k < c && same_pen && bytes <= move_right_bytes; ++k) {
        same_pen = pen_of(g[k]) == *pen_ && (g[k].flags & pc::Cell::unicode) == 0;
        bytes += charset_.glyph(static_cast<unsigned char>(g[k].ch)).size();
    }
    if (same_pen && bytes <= move_right_bytes) {
        for (int k = cur_col_; k < c; ++k) {
            put_cell(g[k], out);
        }
    }
}

int TerminalView::send_run(std::span<const pc::Cell> g, pc::Cell *f, int c, int end,
                           std::string &out) {
    int e = c + 1;
    if ((g[c].flags & pc::Cell::unicode) == 0) {
        // Same pen and flags, so no unicode cell either.
        const std::uint32_t pen_bits = g[c].bits() & ~pc::cell_char_bits;
        while (e < end && g[e].bits() != f[e].bits() &&
               (g[e].bits() & ~pc::cell_char_bits) == pen_bits) {
            ++e;
        }
    }
    if (e - c == 1) {
        put_cell(g[c], out);
        f[c] = g[c];
        return e;
    }
    set_pen(pen_of(g[c]), out);
    charset_.append_glyphs(out,
                           g.subspan(static_cast<std::size_t>(c), static_cast<std::size_t>(e - c)));
    cur_col_ = std::min(e, terminal_.cols - 1);
    std::copy(g.begin() + c, g.begin() + e, f + c);
    return e;
}

void TerminalView::render_row(const pc::TextScreen &s, int r, std::string &out) {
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
    for (int c = changed->first; c < end; c = first_difference(g.data(), f, c, end)) {
        resend_gap_if_cheaper(g, r, c, out);
        move_to(r, c, out);
        // The changed cells from here that share the pen go out in one go.
        c = send_run(g, f, c, end, out);
    }
    if (erase_from < n) {
        move_to(r, erase_from, out);
        set_pen(pen_of(g[g.size() - 1]), out);
        out += tty::seq::erase_right;
        std::copy(g.begin() + erase_from, g.end(), f + erase_from);
    }
}

void TerminalView::erase_outside(std::string &out) {
    if (shown_.cols < terminal_.cols) {
        for (int r = 0; r < shown_.rows; ++r) {
            move_to(r, shown_.cols, out);
            set_pen(Pen{}, out);
            out += tty::seq::erase_right;
        }
    }
    if (shown_.rows < terminal_.rows) {
        move_to(shown_.rows, 0, out);
        set_pen(Pen{}, out);
        out += tty::seq::erase_below;
    }
    outside_clean_ = true;
}

void TerminalView::render(pc::TextScreen &s, std::string &out) {
    // Room for a picture of changes at once, not grown byte by byte.
    out.reserve(out.size() + reserved_bytes);
    out += tty::seq::begin_update;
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
        out += tty::seq::erase_all;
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
        out += bell;
    }
    out += tty::seq::end_update;
    front_known_ = true;
    rendered_version_ = s.version();
    rendered_screen_ = s.identity();
}

void TerminalView::park_cursor(const pc::TextScreen &s, std::string &out) const {
    // A fresh line below what is shown: the cursor's row when it stands at
    // the start of one, else the next; past the terminal's last row, a line
    // end there (in the default pen, so the new row is the terminal's own).
    const int row = s.col() == 0 ? s.row() : s.row() + 1;
    out += tty::seq::default_pen;
    out += tty::seq::csi;
    pc::append_number(out, std::min(row, terminal_.rows - 1) + 1);
    out += 'H';
    if (row >= terminal_.rows) {
        out += "\r\n";
    }
}

} // namespace view
