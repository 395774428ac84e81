#include "text_screen.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc {
namespace {

constexpr unsigned char bel = 0x07;
constexpr unsigned char bs = 0x08;
constexpr unsigned char tab = 0x09;
constexpr unsigned char lf = 0x0A;
constexpr unsigned char cr = 0x0D;

// The bytes that do something other than draw their glyph.
constexpr std::array<bool, 256> acting = [] {
    std::array<bool, 256> t{};
    for (const unsigned char b : {bel, bs, tab, lf, cr}) {
        t[b] = true;
    }
    return t;
}();

// Where the bytes from p stop being glyphs: the first acting byte, or stop.
// Sixteen (or eight) bytes at a time, looking closer only at bytes below
// 0x0E, where all the acting bytes are.
const unsigned char *glyph_run_end(const unsigned char *p, const unsigned char *stop) {
    constexpr unsigned first_glyph_only = 0x0E;
#if defined(__SSE2__)
    constexpr int wide = 16;
    if (stop - p >= wide) {
        const __m128i floor = _mm_set1_epi8(static_cast<char>(first_glyph_only));
        // The first acting byte of the block at `at` among those whose bits
        // in `low` (the bytes below 0x0E) are set, or nullptr.
        const auto acting_in = [](const unsigned char *at, unsigned low) -> const unsigned char * {
            for (; low != 0; low &= low - 1) {
                const unsigned char *b = at + std::countr_zero(low);
                if (acting[*b]) {
                    return b;
                }
            }
            return nullptr;
        };
        const auto low_bytes = [&floor](const unsigned char *at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            return static_cast<unsigned>(
                       _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, floor), v))) ^
                   0xFFFFU;
        };
        for (; stop - p >= wide; p += wide) {
            if (const unsigned char *a = acting_in(p, low_bytes(p))) {
                return a;
            }
        }
        if (p == stop) {
            return stop;
        }
        // The last few in the block that ends at stop, less those looked at.
        const unsigned char *const last = stop - wide;
        const auto seen = static_cast<unsigned>(p - last);
        const unsigned char *a = acting_in(last, low_bytes(last) >> seen << seen);
        return a != nullptr ? a : stop;
    }
#endif
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (stop - p >= 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, sizeof w);
        if (((w - ones * first_glyph_only) & ~w & highs) != 0) {
            break;
        }
        p += 8;
    }
    while (p < stop && !acting[*p]) {
        ++p;
    }
    return p;
}

// A written byte replaces a cell's character bits and its unicode flag; the
// rest of the cell (its pen) is kept. Made at the first use, not at start-up:
// a screen made by another file's start-up may be written before this file's
// constants would be.
std::uint32_t written_keeps() {
    static const std::uint32_t keeps = ~(cell_char_bits | Cell{0, 0, Cell::unicode}.bits());
    return keeps;
}
int char_shift() {
    static const int shift = std::countr_zero(cell_char_bits);
    return shift;
}

#if defined(__SSE2__)
constexpr std::size_t cells_at_once = 16;

// Sixteen bytes as the character bits of four vectors of four cells (a
// struct: a standard container drops the vector type's alignment).
struct Quarters {
    __m128i of[4];
};
Quarters characters16(const unsigned char *bytes, int shift) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const __m128i lo = _mm_unpacklo_epi8(b, zero);
    const __m128i hi = _mm_unpackhi_epi8(b, zero);
    Quarters quarter = {{_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                         _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)}};
    if (shift != 0) {
        const __m128i by = _mm_cvtsi32_si128(shift);
        for (__m128i &q : quarter.of) {
            q = _mm_sll_epi32(q, by);
        }
    }
    return quarter;
}

// block(at) for every sixteen of n (at least sixteen) from the start, the
// last sixteen overlapping those before.
template <class Block> void by_sixteen(std::size_t n, Block block) {
    std::size_t at = 0;
    for (; at + cells_at_once <= n; at += cells_at_once) {
        block(at);
    }
    if (at < n) {
        block(n - cells_at_once);
    }
}
#endif

// Each byte into its cell's character bits; the rest of the cell stays.
// The cells and the bytes never overlap, which lets the loop go wide. With
// SSE2, sixteen cells at a time (putting a byte twice puts it once).
void put_glyphs(Cell *__restrict cells, const unsigned char *__restrict bytes, std::size_t n,
                std::uint32_t keep) {
    auto *const words = reinterpret_cast<unsigned char *>(cells);
    const int shift = char_shift();
#if defined(__SSE2__)
    if (n >= cells_at_once) {
        const __m128i kept = _mm_set1_epi32(static_cast<int>(keep));
        by_sixteen(n, [&](std::size_t at) {
            const Quarters ch = characters16(bytes + at, shift);
            for (std::size_t q = 0; q < 4; ++q) {
                auto *const to = reinterpret_cast<__m128i *>(words + (at + 4 * q) * sizeof(Cell));
                _mm_storeu_si128(to,
                                 _mm_or_si128(_mm_and_si128(_mm_loadu_si128(to), kept), ch.of[q]));
            }
        });
        return;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t w = 0;
        std::memcpy(&w, words + i * sizeof w, sizeof w);
        w = (w & keep) | (static_cast<std::uint32_t>(bytes[i]) << shift);
        std::memcpy(words + i * sizeof w, &w, sizeof w);
    }
}

// Each byte into its cell as the character bits, base the cell's other bits
// (what the cell held before goes); returns whether every cell held that
// already. With SSE2, sixteen cells at a time.
bool store_glyphs(Cell *__restrict cells, const unsigned char *__restrict bytes, std::size_t n,
                  std::uint32_t base) {
    auto *const words = reinterpret_cast<unsigned char *>(cells);
    const int shift = char_shift();
#if defined(__SSE2__)
    if (n >= cells_at_once) {
        const __m128i other = _mm_set1_epi32(static_cast<int>(base));
        __m128i same = _mm_set1_epi32(-1);
        by_sixteen(n, [&](std::size_t at) {
            const Quarters ch = characters16(bytes + at, shift);
            for (std::size_t q = 0; q < 4; ++q) {
                auto *const to = reinterpret_cast<__m128i *>(words + (at + 4 * q) * sizeof(Cell));
                const __m128i cell = _mm_or_si128(ch.of[q], other);
                same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_loadu_si128(to), cell));
                _mm_storeu_si128(to, cell);
            }
        });
        return _mm_movemask_epi8(same) == 0xFFFF;
    }
#endif
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t cell = base | (static_cast<std::uint32_t>(bytes[i]) << shift);
        std::uint32_t had = 0;
        std::memcpy(&had, words + i * sizeof had, sizeof had);
        same = same && had == cell;
        std::memcpy(words + i * sizeof cell, &cell, sizeof cell);
    }
    return same;
}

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
      cleared_rows_(static_cast<std::size_t>(size_.rows), 0),
      versions_before_clear_(static_cast<std::size_t>(size_.rows), version_) {}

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

void TextScreen::blank_row(std::size_t stored_row) const {
    const auto cols = static_cast<std::size_t>(size_.cols);
    std::memcpy(cells_.data() + stored_row * cols, blank_line_.data(), cols * sizeof(Cell));
    cleared_rows_[stored_row] = 0;
}

void TextScreen::rewrite_cleared_row(std::size_t stored_row, const unsigned char *bytes,
                                     std::size_t n) {
    const auto cols = static_cast<std::size_t>(size_.cols);
    Cell *row = cells_.data() + stored_row * cols;
    // The cells' pen is the clear's blank's.
    const std::uint32_t base = blank_.bits() & written_keeps();
    cleared_rows_[stored_row] = 0;
    const bool same = store_glyphs(row, bytes, n, base);
    // Two cells are equal when their bits are, and a cell is all bits.
    const bool blank_after =
        std::memcmp(row + n, blank_line_.data() + n, (cols - n) * sizeof(Cell)) == 0;
    if (same && blank_after) {
        // The row is back as it was before the clear, and nothing has seen it
        // blank: no view need look at it again.
        blank_rows_[stored_row] = 0;
        row_versions_[stored_row] = versions_before_clear_[stored_row];
        return;
    }
    touch(stored_row);
    if (!blank_after) {
        std::memcpy(row + n, blank_line_.data() + n, (cols - n) * sizeof(Cell));
    }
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
    cleared_rows_.assign(static_cast<std::size_t>(size_.rows), 0); // every cell copied
    versions_before_clear_.resize(static_cast<std::size_t>(size_.rows));
    touch_all();
}

void TextScreen::clear(attr::Attr a, bool default_pen) {
    ++version_;
    const Cell blank{U' ', a, default_pen ? std::uint8_t{Cell::default_pen} : std::uint8_t{0}};
    if (blank != blank_) {
        std::fill(blank_rows_.begin(), blank_rows_.end(), std::uint8_t{0});
        blank_ = blank;
        blank_line_.assign(static_cast<std::size_t>(size_.cols), blank_);
    }
    // Only the rows not blank already change, and keep where they are in
    // the ring. Their cells are left as they are for now: the program most
    // often writes the same lines again at once (the next picture), and a
    // row that comes back the same from its first column is then as it was
    // for every view (rewrite_cleared_row). Any other use of the row first
    // makes it blank (settle).
    for (std::size_t r = 0; r < blank_rows_.size(); ++r) {
        if (blank_rows_[r] != 0) {
            continue;
        }
        if (cleared_rows_[r] == 0) {
            versions_before_clear_[r] = row_versions_[r];
            cleared_rows_[r] = 1;
        }
        row_versions_[r] = version_;
        blank_rows_[r] = 1;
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
                    static_cast<std::uint8_t>(under_cursor.flags & Cell::default_pen)};
    std::span<Cell> bottom = row_span(row_);
    std::fill(bottom.begin(), bottom.end(), fill);
    blank_rows_[stored(row_)] = fill == blank_ ? 1 : 0;
}

void TextScreen::put(Cell c) {
    touch(stored(row_));
    Cell &cell = row_span(row_)[static_cast<std::size_t>(col_)];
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

void TextScreen::write(std::string_view bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    if (p != end) {
        ++version_;
    }
    while (p < end) {
        // Glyphs up to the next acting byte or the end of the row, in one go.
        const auto room = static_cast<std::ptrdiff_t>(size_.cols - col_);
        const auto *const stop = p + std::min(room, end - p);
        const auto *q = glyph_run_end(p, stop);
        if (q > p) {
            const std::size_t at = stored(row_);
            const auto n = static_cast<std::size_t>(q - p);
            if (col_ == 0 && cleared_rows_[at] != 0) {
                rewrite_cleared_row(at, p, n);
            } else {
                touch(at);
                put_glyphs(row_span(row_).data() + col_, p, n, written_keeps());
            }
            col_ += static_cast<int>(q - p);
            if (col_ == size_.cols) {
                col_ = 0;
                line_feed();
            }
            p = q;
            continue;
        }
        switch (*p++) {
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
}

int TextScreen::take_bells() {
    const int n = bells_;
    bells_ = 0;
    return n;
}

} // namespace pc
