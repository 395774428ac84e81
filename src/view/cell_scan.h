// Rows of cells compared, and runs of them turned into bytes, a word or
// more at a time: what the terminal view does for every changed row.
#pragma once

#include "pc/simd.h"
#include "pc/text_screen.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace view::cell_scan {

// Printable ASCII: the code page's bytes that are the same characters.
inline constexpr unsigned first_printable = 0x20;
inline constexpr unsigned last_printable = 0x7E;

inline bool printable_ascii(const pc::Cell &c) {
    return (c.flags & pc::Cell::unicode) == 0 && c.ch >= first_printable && c.ch <= last_printable;
}

// Two cells as one 64-bit word, and the bits of it that hold the first.
inline std::uint64_t pair_at(const pc::Cell *cells, int c) {
    std::uint64_t w = 0;
    std::memcpy(&w, cells + c, sizeof w);
    return w;
}
inline constexpr std::uint64_t low_cell = 0xFFFFFFFFULL;

#if KAFLO_SSE2
// The bits of movemask_epi8 of four cells compared, as a mask of the cells
// that are equal (four bits a cell).
inline unsigned equal_cells(const pc::Cell *a, const pc::Cell *b, int c) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + c));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + c));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi32(x, y)));
}
inline constexpr unsigned four_equal = 0xFFFF;
inline constexpr int mask_bits_a_cell = 4;
// Of four cells from c, with equal_cells' mask (not four_equal): the first
// that differs, and the last.
inline int first_of(int c, unsigned equal) {
    return c + std::countr_zero(~equal) / mask_bits_a_cell;
}
inline int last_of(int c, unsigned equal) {
    return c + (31 - std::countl_zero(~equal & four_equal)) / mask_bits_a_cell;
}

// Whether the eight cells of a and b from c are equal.
inline bool eight_equal(const pc::Cell *a, const pc::Cell *b, int c) {
    const auto eq = [&](int at) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + at)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at)));
    };
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(eq(c), eq(c + 4)))) == four_equal;
}
#endif

// The first column in [from, to) where a and b differ, or to.
inline int first_difference(const pc::Cell *a, const pc::Cell *b, int from, int to) {
    int c = from;
#if KAFLO_SSE2
    for (; to - c >= 4; c += 4) {
        if (const unsigned equal = equal_cells(a, b, c); equal != four_equal) {
            return first_of(c, equal);
        }
    }
#endif
    for (; to - c >= 2; c += 2) {
        const std::uint64_t x = pair_at(a, c) ^ pair_at(b, c);
        if (x != 0) {
            return (x & low_cell) != 0 ? c : c + 1;
        }
    }
    return c < to && a[c] == b[c] ? c + 1 : c;
}

// The last column below to where a and b differ; there must be one at or
// after from.
inline int last_difference(const pc::Cell *a, const pc::Cell *b, int from, int to) {
    int c = to;
#if KAFLO_SSE2
    for (; c - from >= 4; c -= 4) {
        if (const unsigned equal = equal_cells(a, b, c - 4); equal != four_equal) {
            return last_of(c - 4, equal);
        }
    }
#endif
    for (; c - from >= 2; c -= 2) {
        const std::uint64_t x = pair_at(a, c - 2) ^ pair_at(b, c - 2);
        if (x != 0) {
            return (x & ~low_cell) != 0 ? c - 1 : c - 2;
        }
    }
    return c - 1;
}

// first_difference and last_difference across a whole row, where the cells
// that differ are most often few and far from its ends: past the first four
// (where a change of every cell is found at once), eight at a time up to the
// first eight that differ.
inline int first_difference_in_row(const pc::Cell *a, const pc::Cell *b, int n) {
    int c = 0;
#if KAFLO_SSE2
    if (n >= 4) {
        if (const unsigned equal = equal_cells(a, b, 0); equal != four_equal) {
            return first_of(0, equal);
        }
        c = 4;
        while (n - c >= 8 && eight_equal(a, b, c)) {
            c += 8;
        }
    }
#endif
    return first_difference(a, b, c, n);
}
inline int last_difference_in_row(const pc::Cell *a, const pc::Cell *b, int first, int n) {
    int c = n;
#if KAFLO_SSE2
    if (c - first >= 4) {
        if (const unsigned equal = equal_cells(a, b, c - 4); equal != four_equal) {
            return last_of(c - 4, equal);
        }
        c -= 4;
        while (c - first >= 8 && eight_equal(a, b, c - 8)) {
            c -= 8;
        }
    }
#endif
    return last_difference(a, b, first, c);
}

// run_end past its first few cells.
int long_run_end(const pc::Cell *g, const pc::Cell *f, int e, int end, std::uint32_t pen_bits);

// Where the run from c stops (c < end): the first column after c, up to
// end, whose cell equals the front's or has other bits than pen_bits besides
// its character (another pen, or a unicode one). Most runs are short: their
// few cells one by one, the rest four at a time.
inline int run_end(const pc::Cell *g, const pc::Cell *f, int c, int end, std::uint32_t pen_bits) {
    constexpr int short_run = 4;
    const auto goes_on = [&](int e) {
        return g[e].bits() != f[e].bits() && (g[e].bits() & ~pc::cell_char_bits) == pen_bits;
    };
    int e = c + 1;
    for (; e < end && e - c < short_run; ++e) {
        if (!goes_on(e)) {
            return e;
        }
    }
    return e < end ? long_run_end(g, f, e, end, pen_bits) : e;
}

// The first column, floor at the least, from which every cell up to n is the
// same as cells[n - 1] or, past those, blank in the same pen (see
// pc::Cell::is_blank).
int blank_tail_start(const pc::Cell *cells, int n, int floor);

// Puts the characters of cells [0, n) at to, one byte each, as long as every
// one is printable ASCII (0x20-0x7E, all in the code page's bytes); returns
// how many it put, stopping before the first that is not.
int put_printable_ascii(char *to, const pc::Cell *cells, int n);

} // namespace view::cell_scan
