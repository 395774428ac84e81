// The byte-level loops under TextScreen's write: storing a run of bytes as
// the glyphs of a row's cells up to the first byte that acts, and comparing
// bytes and cells, sixteen at a time with SSE2 and one by one (or eight) in
// the plain build. Only text_screen.cpp includes it.
#pragma once

#include "simd.h"
#include "text_screen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Its names have internal linkage, as they had in text_screen.cpp, so that
// the compiler inlines and lays out the write loop as one.
namespace pc::row_store {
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

// A written byte replaces a cell's character bits and its unicode flag; the
// rest of the cell (its pen) is kept. The character's bits start at the
// cell's lowest, so a byte is its own character bits.
constexpr std::uint32_t written_keeps = ~(cell_char_bits | cell_flag_bits(Cell::unicode));
static_assert((cell_char_bits & 1U) != 0);

// Stores of glyphs into cells, one cell or (with SSE2) sixteen at a time,
// for glyph_run: each byte becomes the character of its cell, and
// - Keeping: the rest of the cell stays (a write over cells in place);
// - Replacing: the rest of the cell becomes base, and whether every cell
//   held that already is noted (a rewrite of a cleared row); each byte is
//   kept too, beside its cell, in known (the row's known bytes).
// Storing a cell twice with the same byte stores it once.
class Keeping {
  public:
    static void one(Cell *cell, unsigned char byte) {
        *cell = bits_of<Cell>((cell->bits() & written_keeps) | byte);
    }
#if KAFLO_SSE2
    void block(Cell *cells, const unsigned char *bytes) const;

  private:
    __m128i kept_ = _mm_set1_epi32(static_cast<int>(written_keeps));
#endif
};

class Replacing {
  public:
    Replacing(std::uint32_t base, const Cell *cells, unsigned char *known)
        : base_(base), cells_(cells), known_(known) {}
    void one(Cell *cell, unsigned char byte) {
        const std::uint32_t w = base_ | byte;
        same_ = same_ && cell->bits() == w;
        *cell = bits_of<Cell>(w);
        known_[cell - cells_] = byte;
    }
    [[nodiscard]] bool same() const;
#if KAFLO_SSE2
    void block(Cell *cells, const unsigned char *bytes);
#endif

  private:
    std::uint32_t base_;
    const Cell *cells_;    // the first cell stored
    unsigned char *known_; // the place of its byte
    bool same_ = true;
#if KAFLO_SSE2
    __m128i base_wide_ = _mm_set1_epi32(static_cast<int>(base_));
    __m128i same_wide_ = _mm_set1_epi32(-1);
#endif
};

#if KAFLO_SSE2
constexpr std::size_t wide = 16;

// Sixteen bytes as the character bits of four vectors of four cells (a
// struct: a standard container drops the vector type's alignment).
struct Quarters {
    __m128i of[4];
};
Quarters characters16(const unsigned char *bytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const __m128i lo = _mm_unpacklo_epi8(b, zero);
    const __m128i hi = _mm_unpackhi_epi8(b, zero);
    return {{_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
             _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)}};
}

__m128i *cells4(Cell *cells, std::size_t quarter) {
    return reinterpret_cast<__m128i *>(cells + 4 * quarter);
}

void Keeping::block(Cell *cells, const unsigned char *bytes) const {
    const Quarters ch = characters16(bytes);
    for (std::size_t q = 0; q < 4; ++q) {
        __m128i *const to = cells4(cells, q);
        _mm_storeu_si128(to, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(to), kept_), ch.of[q]));
    }
}

void Replacing::block(Cell *cells, const unsigned char *bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(known_ + (cells - cells_)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes)));
    const Quarters ch = characters16(bytes);
    for (std::size_t q = 0; q < 4; ++q) {
        __m128i *const to = cells4(cells, q);
        const __m128i cell = _mm_or_si128(ch.of[q], base_wide_);
        same_wide_ = _mm_and_si128(same_wide_, _mm_cmpeq_epi32(_mm_loadu_si128(to), cell));
        _mm_storeu_si128(to, cell);
    }
}

bool Replacing::same() const {
    return same_ && _mm_movemask_epi8(same_wide_) == 0xFFFF;
}

// The bytes of the sixteen at p below 0x0E, where all the acting bytes are,
// as bits.
unsigned low_bytes(const unsigned char *p) {
    const __m128i floor = _mm_set1_epi8(0x0E);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, floor), v))) ^
           0xFFFFU;
}

// The first acting byte of the sixteen at p among those whose bits in low
// are set, from p; wide when none acts.
std::size_t first_acting(const unsigned char *p, unsigned low) {
    for (; low != 0; low &= low - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(low));
        if (acting[p[k]]) {
            return k;
        }
    }
    return wide;
}

// The glyphs before end, at least sixteen: the sixteen that end there, which
// overlap those stored before.
template <class Store>
[[gnu::always_inline]] inline std::size_t store_up_to(Cell *cells, const unsigned char *bytes,
                                                      std::size_t end, Store &store) {
    if (end >= wide) {
        store.block(cells + end - wide, bytes + end - wide);
        return end;
    }
    for (std::size_t i = 0; i < end; ++i) {
        store.one(cells + i, bytes[i]);
    }
    return end;
}

// glyph_run sixteen at a time, for at least sixteen bytes: each block is
// looked at for a byte that acts and stored in the same pass.
template <class Store>
std::size_t wide_glyph_run(Cell *cells, const unsigned char *bytes, std::size_t n, Store &store) {
    std::size_t at = 0;
    for (; at + wide <= n; at += wide) {
        if (const unsigned low = low_bytes(bytes + at); low != 0) {
            const std::size_t k = first_acting(bytes + at, low);
            if (k != wide) {
                return store_up_to(cells, bytes, at + k, store);
            }
        }
        store.block(cells + at, bytes + at);
    }
    if (at == n) {
        return n;
    }
    // The last few, in the block that ends at n, less those looked at.
    const std::size_t last = n - wide;
    const auto seen = static_cast<unsigned>(at - last);
    const std::size_t k = first_acting(bytes + last, low_bytes(bytes + last) >> seen << seen);
    return store_up_to(cells, bytes, k == wide ? n : last + k, store);
}
#else
bool Replacing::same() const {
    return same_;
}
#endif

#if KAFLO_SSE2
// The bits of the bytes of the sixteen at a and at b that differ.
unsigned differing16(const unsigned char *a, const unsigned char *b) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFU;
}

// Whether the 32 bytes at a and at b are the same.
bool same32(const unsigned char *a, const unsigned char *b) {
    const auto eq = [&](std::size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at)));
    };
    return _mm_movemask_epi8(_mm_and_si128(eq(0), eq(wide))) == 0xFFFF;
}

// same_prefix sixteen at a time, for at least sixteen bytes, two blocks at
// once while they last.
[[gnu::always_inline]] inline std::size_t wide_same_prefix(const unsigned char *a,
                                                           const unsigned char *b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 2 * wide <= n; i += 2 * wide) {
        if (!same32(a + i, b + i)) {
            const unsigned d = differing16(a + i, b + i) | differing16(a + i + wide, b + i + wide)
                                                               << wide;
            return i + static_cast<std::size_t>(std::countr_zero(d));
        }
    }
    if (i + wide <= n) {
        if (const unsigned d = differing16(a + i, b + i); d != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(d));
        }
        i += wide;
    }
    if (i == n) {
        return n;
    }
    const std::size_t last = n - wide;
    const auto seen = static_cast<unsigned>(i - last);
    const unsigned d = differing16(a + last, b + last) >> seen << seen;
    return d != 0 ? last + static_cast<std::size_t>(std::countr_zero(d)) : n;
}
#endif

// How many of the n bytes at a are those at b, from the first.
[[gnu::always_inline]] inline std::size_t same_prefix(const unsigned char *a,
                                                      const unsigned char *b, std::size_t n) {
#if KAFLO_SSE2
    if (n >= wide) {
        return wide_same_prefix(a, b, n);
    }
#endif
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= n; i += sizeof(std::uint64_t)) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y) {
            break;
        }
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// Stores the glyphs of bytes (at most n) into cells up to the first byte
// that acts, and returns how many: the look for that byte, and the store
// (with the compare of a rewrite), in one pass.
template <class Store>
std::size_t glyph_run(Cell *cells, const unsigned char *bytes, std::size_t n, Store &store) {
#if KAFLO_SSE2
    if (n >= wide) {
        return wide_glyph_run(cells, bytes, n, store);
    }
#endif
    std::size_t i = 0;
    for (; i < n && !acting[bytes[i]]; ++i) {
        store.one(cells + i, bytes[i]);
    }
    return i;
}

// Whether the n cells at a are those at b: a few one by one, more by
// memcmp (two cells are equal when their bits are, and a cell is all bits).
bool same_cells(const Cell *a, const Cell *b, std::size_t n) {
    constexpr std::size_t few = 8;
    if (n > few) {
        return std::memcmp(a, b, n * sizeof(Cell)) == 0;
    }
    return std::equal(a, a + n, b);
}

} // namespace
} // namespace pc::row_store
