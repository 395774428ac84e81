#include "screen_canvas.h"

#include "pc/attr.h"
#include "pc/cp437.h"
#include "pc/utf8.h"

#include <algorithm>
#include <array>

namespace web {
namespace {

constexpr std::uint32_t opaque = 0xFF000000;
// Unchanged cells between two changed ones of a row that are repainted
// rather than splitting the rectangle (each costs the page a call).
constexpr int max_gap = 3;

// A canvas's ImageData holds R, G, B, A bytes; WebAssembly is little-endian.
constexpr std::array<std::uint32_t, 16> rgba_palette() {
    std::array<std::uint32_t, 16> p{};
    for (std::size_t i = 0; i < p.size(); ++i) {
        const pc::attr::Rgb c = pc::attr::vga[i];
        // Red is the lowest byte and so the first in memory: r=0xAA, g=0x55, b=0 gives 0xFF0055AA,
        // stored as AA 55 00 FF.
        p[i] = opaque | static_cast<std::uint32_t>(c.b) << 16 |
               static_cast<std::uint32_t>(c.g) << 8 | c.r;
    }
    return p;
}

constexpr std::array<std::uint32_t, 16> palette = rgba_palette();

// The run of changed cells of a row from from on, through gaps too short to
// be worth a rectangle of their own: its first and last cells, or first ==
// cols when none is left.
struct Run {
    int first;
    int last;
};

Run next_run(std::span<const pc::Cell> now, const pc::Cell *was, int from, int cols) {
    const auto same = [&](int c) { return now[static_cast<std::size_t>(c)] == was[c]; };
    int c = from;
    while (c < cols && same(c)) {
        ++c;
    }
    Run run{c, c};
    for (int gap = 0; c < cols && gap <= max_gap; ++c) {
        if (same(c)) {
            ++gap;
        } else {
            run.last = c;
            gap = 0;
        }
    }
    return run;
}

} // namespace

ScreenCanvas::ScreenCanvas(const vga::PsfFont &font)
    : painter_(font, vga::CellPainter::nine_dots, 1), picture_(painter_, pc::TextScreen::pc_size),
      rgba_(static_cast<std::size_t>(picture_.canvas().width()) *
                static_cast<std::size_t>(picture_.canvas().height()),
            palette[0]) {}

void ScreenCanvas::find_changes(const pc::TextScreen &screen) {
    changed_.clear();
    const pc::ScreenSize size = picture_.size();
    const std::span<const pc::Cell> drawn = picture_.cells();
    const int w = painter_.cell_width();
    const int h = painter_.cell_height();
    for (int r = 0; r < size.rows; ++r) {
        if (!picture_.row_may_differ(screen, r)) {
            continue;
        }
        const std::span<const pc::Cell> now = screen.row_cells(r);
        const pc::Cell *was = drawn.data() + static_cast<std::ptrdiff_t>(r) * size.cols;
        for (Run run = next_run(now, was, 0, size.cols); run.first < size.cols;
             run = next_run(now, was, run.last + 1, size.cols)) {
            changed_.push_back({run.first * w, r * h, (run.last - run.first + 1) * w, h});
        }
    }
}

std::span<const vga::Rect> ScreenCanvas::draw(const pc::TextScreen &screen) {
    find_changes(screen);
    picture_.draw(screen);
    const vga::Canvas &canvas = picture_.canvas();
    const auto w = static_cast<std::size_t>(canvas.width());
    const std::uint32_t *colours = palette.data();
    for (const vga::Rect &px : changed_) {
        for (int y = px.top; y < px.top + px.height; ++y) {
            const std::span<const std::uint8_t> from = canvas.row(y).subspan(
                static_cast<std::size_t>(px.left), static_cast<std::size_t>(px.width));
            std::uint32_t *to =
                rgba_.data() + static_cast<std::size_t>(y) * w + static_cast<std::size_t>(px.left);
            // The mask keeps the index inside the 16 colours.
            for (const std::uint8_t colour : from) {
                *to++ = colours[colour & 0x0F];
            }
        }
    }
    return changed_;
}

std::string ScreenCanvas::text() const {
    const pc::ScreenSize size = picture_.size();
    const std::span<const pc::Cell> cells = picture_.cells();
    std::string out;
    for (int r = 0; r < size.rows; ++r) {
        std::string row;
        // The row's length in bytes up to its last non-blank character. It is taken after a whole
        // character is appended, so the cut cannot split a UTF-8 sequence; a blank row leaves it
        // 0.
        std::size_t kept = 0;
        for (int c = 0; c < size.cols; ++c) {
            const pc::Cell &cell = cells[static_cast<std::size_t>(r * size.cols + c)];
            // Black, as at power on, until the program draws.
            const char32_t ch = cell == pc::unknown_cell ? U' '
                                : (cell.flags & pc::Cell::unicode) != 0
                                    ? static_cast<char32_t>(cell.ch)
                                    : pc::cp437::code_point(static_cast<unsigned char>(cell.ch));
            pc::utf8::append(row, ch);
            if (ch != U' ') {
                kept = row.size();
            }
        }
        row.resize(kept);
        out += row;
        out += '\n';
    }
    return out;
}

} // namespace web
