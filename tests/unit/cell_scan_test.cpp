// The terminal view's scans of rows, which go four or sixteen cells at a
// time, against the plain cell-by-cell answer, on rows made to put every
// difference, pen change and odd cell at every place of a block.
#include "view/byte_sink.h"
#include "view/cell_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using pc::Cell;
namespace scan = view::cell_scan;

constexpr int max_len = 45; // past two blocks of sixteen, and every tail

Cell plain(char32_t ch, std::uint8_t a = 0x70) {
    return Cell{static_cast<std::uint32_t>(ch), a, 0};
}

// A cell of some kind: printable ASCII, a blank, another code page byte, a
// character from outside (ASCII-looking too), another pen; one in `odds`
// is not printable ASCII in the first pen, so that long plain stretches
// hold an odd cell anywhere.
Cell any_cell(std::mt19937 &rng, unsigned odds = 2) {
    if (rng() % odds != 0) {
        return plain(static_cast<char32_t>(0x20 + rng() % 95));
    }
    switch (rng() % 8) {
    case 0:
        return Cell{U' ', 0x70, Cell::terminal_colours};
    case 1:
        return plain(rng() % 2 == 0 ? 0x7F : static_cast<char32_t>(rng() % 256));
    case 2:
        return Cell{static_cast<std::uint32_t>('a' + rng() % 3), 0x70, Cell::unicode};
    case 3:
        return Cell{static_cast<std::uint32_t>(0x2500U + rng() % 4), 0x70, Cell::unicode};
    case 4:
        return plain(U' ', 0x1F);
    case 5:
        return plain(0);
    default:
        return plain(static_cast<char32_t>('a' + rng() % 3));
    }
}

int plain_first_difference(const std::vector<Cell> &a, const std::vector<Cell> &b, int from,
                           int to) {
    int c = from;
    while (c < to && a[c] == b[c]) {
        ++c;
    }
    return c;
}

TEST(CellScan, AgreesWithTheCellByCellAnswer) {
    std::mt19937 rng(18);
    for (int round = 0; round < 20000; ++round) {
        const int n = 1 + static_cast<int>(rng() % max_len);
        const unsigned odds = round % 2 == 0 ? 2 : 40;
        std::vector<Cell> g(static_cast<std::size_t>(n));
        for (Cell &c : g) {
            c = any_cell(rng, odds);
        }
        // The front: the same row with a few differences, or none.
        std::vector<Cell> f = g;
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
            f[rng() % static_cast<unsigned>(n)] = any_cell(rng);
        }
        const int from = static_cast<int>(rng() % static_cast<unsigned>(n));
        const int first = plain_first_difference(g, f, from, n);
        ASSERT_EQ(scan::first_difference(g.data(), f.data(), from, n), first) << round;
        if (first < n) {
            int last = n - 1;
            while (g[last] == f[last]) {
                --last;
            }
            ASSERT_EQ(scan::last_difference(g.data(), f.data(), from, n), last) << round;
        }

        // A run from a changed cell: same pen bits, every cell changed.
        const int c = static_cast<int>(rng() % static_cast<unsigned>(n));
        const std::uint32_t pen_bits = g[c].bits() & ~pc::cell_char_bits;
        int e = c + 1;
        while (e < n && g[e] != f[e] && (g[e].bits() & ~pc::cell_char_bits) == pen_bits) {
            ++e;
        }
        ASSERT_EQ(scan::run_end(g.data(), f.data(), c, n, pen_bits), e) << round;

        const Cell tail = g[g.size() - 1];
        int t = n - 1;
        while (t > from && g[t - 1].is_blank() && g[t - 1].a == tail.a &&
               (g[t - 1].flags & Cell::terminal_colours) == (tail.flags & Cell::terminal_colours)) {
            --t;
        }
        if (tail.is_blank() && from < n) {
            ASSERT_EQ(scan::blank_tail_start(g.data(), n, from), std::max(t, from)) << round;
        }

        std::string want;
        for (const Cell &cell : g) {
            if ((cell.flags & Cell::unicode) != 0 || cell.ch < 0x20 || cell.ch > 0x7E) {
                break;
            }
            want += static_cast<char>(cell.ch);
        }
        std::string got(static_cast<std::size_t>(n), '\0');
        const int put = scan::put_printable_ascii(got.data(), g.data(), n);
        got.resize(static_cast<std::size_t>(put));
        ASSERT_EQ(got, want) << round;
    }
}

TEST(CellScan, LongRowsOfPrintableAsciiAndBlankTails) {
    // Rows that the wide paths go through whole, for every length.
    for (int n = 1; n <= 3 * max_len; ++n) {
        std::vector<Cell> g(static_cast<std::size_t>(n));
        std::vector<Cell> f(static_cast<std::size_t>(n), plain(1)); // never one of g's
        std::string want;
        for (int i = 0; i < n; ++i) {
            g[static_cast<std::size_t>(i)] = plain(static_cast<char32_t>('!' + i % 90));
            want += static_cast<char>('!' + i % 90);
        }
        std::string got(static_cast<std::size_t>(n), '\0');
        EXPECT_EQ(scan::put_printable_ascii(got.data(), g.data(), n), n);
        EXPECT_EQ(got, want);
        EXPECT_EQ(scan::run_end(g.data(), f.data(), 0, n, g[0].bits() & ~pc::cell_char_bits), n);
        std::vector<Cell> blanks(static_cast<std::size_t>(n), plain(U' '));
        EXPECT_EQ(scan::blank_tail_start(blanks.data(), n, 0), 0) << n;
    }
}

TEST(ByteSink, KeepsEveryByteInOrderAcrossItsBlocks) {
    std::string out = "before:";
    std::string want = out;
    {
        view::ByteSink sink(out);
        for (int i = 0; i < 5000; ++i) {
            const std::string piece = std::to_string(i) + ",";
            sink.put(piece);
            want += piece;
            if (i % 1000 == 0) {
                // A writer that appends to the output itself comes after.
                sink.string() += "|";
                want += "|";
            }
            if (i % 777 == 0) {
                const std::string big(view::ByteSink::block + 3, 'x');
                sink.put(big);
                want += big;
            }
        }
        sink.put('!');
        want += '!';
    }
    EXPECT_EQ(out, want);
}

} // namespace
