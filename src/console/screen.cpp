#include "screen.h"

#include "cp437.h"

#include <algorithm>
#include <charconv>

namespace dos {
namespace {

constexpr std::string_view begin_update = "\x1b[?2026h";
constexpr std::string_view end_update = "\x1b[?2026l";
constexpr std::string_view home = "\x1b[H";
constexpr std::string_view erase_screen = "\x1b[2J";
constexpr std::string_view erase_below = "\x1b[J";
constexpr std::string_view erase_right = "\x1b[K";
constexpr std::string_view erase_row = "\x1b[2K";

constexpr unsigned char bel = 0x07;
constexpr unsigned char bs = 0x08;
constexpr unsigned char tab = 0x09;
constexpr unsigned char lf = 0x0A;
constexpr unsigned char cr = 0x0D;

// How many bytes at the start of text draw as themselves: 0x20 to 0x7E.
std::size_t printable_run(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= 0x20 && text[n] < 0x7F) {
        ++n;
    }
    return n;
}

void append_number(std::string &out, int n) {
    char buf[12];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    (void)ec;
    out.append(buf, end);
}

} // namespace

Screen::Screen(Target target, attr::Palette palette, ScreenSize size)
    : target_(target), palette_(palette), size_(size), next_size_(size) {}

void Screen::append_pen() {
    if (wanted_.is_default) {
        attr::append_default_pen(out_);
    } else {
        attr::append_sgr(out_, wanted_.a, palette_);
    }
    pen_ = wanted_;
}

void Screen::clear(attr::Attr a, bool default_pen) {
    if (target_ == Target::plain) {
        col_ = 0;
        return;
    }
    finish();
    size_ = next_size_;
    wanted_ = Pen{a, default_pen};
    out_ += begin_update;
    synchronized_ = true;
    if (pen_ != wanted_) {
        append_pen();
    }
    out_ += home;
    if (last_clear_pen_ != wanted_) {
        // New colours: the cells left from before must all change, and a
        // full erase does it in one go.
        out_ += erase_screen;
        below_clean_ = true;
        last_clear_pen_ = wanted_;
    } else {
        below_clean_ = false;
    }
    row_ = 0;
    col_ = 0;
    row_written_to_ = 0;
    row_clean_ = below_clean_;
    picture_open_ = true;
}

void Screen::finish() {
    if (!picture_open_) {
        return;
    }
    picture_open_ = false;
    if (!below_clean_) {
        if (!row_clean_) {
            // Nothing was written on this row since the clear; from its
            // first column, erasing below takes the row too.
            if (col_ > 0) {
                out_ += erase_row;
            }
            out_ += erase_below;
        } else if (col_ >= row_written_to_) {
            out_ += erase_below;
        } else {
            // The cursor went back over text it wrote: erase past that text,
            // and the rows below, without losing the cursor.
            const int r = row_;
            const int c = col_;
            if (row_written_to_ < size_.cols) {
                move_to(r, row_written_to_);
                out_ += erase_right;
            }
            if (r + 1 < size_.rows) {
                move_to(r + 1, 0);
                out_ += erase_below;
            }
            move_to(r, c);
        }
        below_clean_ = true;
        row_clean_ = true;
    }
    if (synchronized_) {
        out_ += end_update;
        synchronized_ = false;
    }
}

void Screen::move_to(int row, int col) {
    out_ += "\x1b[";
    append_number(out_, row + 1);
    out_ += ';';
    append_number(out_, col + 1);
    out_ += 'H';
}

void Screen::write(std::string_view text) {
    if (target_ == Target::terminal && pen_ != wanted_) {
        append_pen();
    }
    std::size_t i = 0;
    while (i < text.size()) {
        // Printable ASCII is its own glyph: copy it whole, short of the last
        // column, which put() handles for the wrap.
        std::size_t n = printable_run(text.substr(i));
        if (target_ == Target::terminal) {
            const int room = std::max(size_.cols - 1 - col_, 0);
            n = std::min(n, static_cast<std::size_t>(room));
        }
        if (n == 0) {
            put(static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (target_ == Target::terminal) {
            erase_row_if_needed();
        }
        out_.append(text.substr(i, n));
        col_ += static_cast<int>(n);
        row_written_to_ = std::max(row_written_to_, col_);
        i += n;
    }
}

void Screen::erase_row_if_needed() {
    if (!row_clean_) {
        out_ += erase_row;
        row_clean_ = true;
    }
}

void Screen::line_feed() {
    erase_row_if_needed();
    if (row_ + 1 < size_.rows) {
        ++row_;
        row_clean_ = below_clean_;
    } else {
        // The terminal scrolls, and its new bottom row comes up blank.
        row_clean_ = true;
    }
    row_written_to_ = 0;
}

void Screen::put_glyph(unsigned char b) {
    if (target_ == Target::plain) {
        out_ += cp437::glyph(b);
        ++col_;
        return;
    }
    erase_row_if_needed();
    out_ += cp437::glyph(b);
    ++col_;
    row_written_to_ = std::max(row_written_to_, col_);
    if (col_ >= size_.cols) {
        // The PC moves on at once; a terminal would hold the cursor in the
        // last column until the next character.
        out_ += "\r\n";
        col_ = 0;
        line_feed();
    }
}

void Screen::put(unsigned char b) {
    switch (b) {
    case lf:
        if (target_ == Target::plain) {
            out_ += '\n';
            col_ = 0;
            return;
        }
        out_ += "\r";
        col_ = 0;
        erase_row_if_needed();
        out_ += "\n";
        line_feed();
        return;
    case cr:
        col_ = 0;
        if (target_ == Target::terminal) {
            out_ += '\r';
        }
        return;
    case tab: {
        const int spaces = tab_width - col_ % tab_width;
        for (int i = 0; i < spaces; ++i) {
            put_glyph(' ');
        }
        return;
    }
    case bs:
        if (col_ > 0) {
            --col_;
            if (target_ == Target::terminal) {
                out_ += '\b';
            }
        }
        return;
    case bel:
        if (target_ == Target::terminal) {
            out_ += '\a';
        }
        return;
    default:
        put_glyph(b);
        return;
    }
}

} // namespace dos
