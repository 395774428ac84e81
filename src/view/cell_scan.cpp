#include "cell_scan.h"

namespace view::cell_scan {
int long_run_end(const pc::Cell *g, const pc::Cell *f, int e, int end, std::uint32_t pen_bits) {
#if KAFLO_SSE2
    // Four cells at a time while all four differ from the front and share
    // the pen.
    const __m128i others = _mm_set1_epi32(static_cast<int>(~pc::cell_char_bits));
    const __m128i pen = _mm_set1_epi32(static_cast<int>(pen_bits));
    for (; end - e >= 4; e += 4) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g + e));
        const __m128i shown = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f + e));
        const __m128i same = _mm_cmpeq_epi32(now, shown);
        const __m128i other_pen = _mm_cmpeq_epi32(_mm_and_si128(now, others), pen);
        if (_mm_movemask_epi8(_mm_andnot_si128(same, other_pen)) != 0xFFFF) {
            break;
        }
    }
#endif
    while (e < end && g[e].bits() != f[e].bits() &&
           (g[e].bits() & ~pc::cell_char_bits) == pen_bits) {
        ++e;
    }
    return e;
}

int blank_tail_start(const pc::Cell *cells, int n, int floor) {
    int t = n - 1;
    const pc::Cell tail = cells[t];
#if KAFLO_SSE2
    // Four cells at a time while all four are the very cell that ends the row.
    const __m128i tails = _mm_set1_epi32(static_cast<int>(tail.bits()));
    while (t - 4 >= floor) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cells + t - 4));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, tails)) != 0xFFFF) {
            break;
        }
        t -= 4;
    }
#endif
    // Two at a time.
    const std::uint64_t two_tails =
        static_cast<std::uint64_t>(tail.bits()) | (static_cast<std::uint64_t>(tail.bits()) << 32);
    while (t - 2 >= floor && pair_at(cells, t - 2) == two_tails) {
        t -= 2;
    }
    while (t > floor && cells[t - 1].is_blank() && pc::same_pen(cells[t - 1], tail)) {
        --t;
    }
    return t;
}

int put_printable_ascii(char *to, const pc::Cell *cells, int n) {
    int i = 0;
#if KAFLO_SSE2
    // Sixteen at a time: the characters narrowed to bytes, then checked.
    const __m128i chars = _mm_set1_epi32(
        static_cast<int>(pc::cell_char_bits | pc::cell_flag_bits(pc::Cell::unicode)));
    const __m128i below = _mm_set1_epi8(static_cast<char>(first_printable - 1));
    const __m128i above = _mm_set1_epi8(static_cast<char>(last_printable + 1));
    for (; n - i >= 16; i += 16) {
        __m128i q[4];
        for (int k = 0; k < 4; ++k) {
            q[k] = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(cells + i + 4 * k)), chars);
        }
        // A unicode flag or a character above 0xFF saturates to 0xFF or
        // beyond 0x7E, so that it fails the check below.
        const __m128i bytes =
            _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
        const __m128i ok =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, below), _mm_cmplt_epi8(bytes, above));
        if (_mm_movemask_epi8(ok) != 0xFFFF) {
            break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), bytes);
    }
#endif
    for (; i < n && printable_ascii(cells[i]); ++i) {
        to[i] = static_cast<char>(cells[i].ch);
    }
    return i;
}

} // namespace view::cell_scan
