// The PC text screen in memory: a grid of cells, each a code page 437 byte
// and its attribute, and a cursor. What the program prints lands here, by
// the PC's rules, and nowhere else; the views (terminal_view.h, plain_view.h)
// derive every output from it.
//
// The PC's rules for text written at the cursor:
//   - a byte draws its glyph (control bytes too) and keeps the cell's
//     attribute; the cursor moves on, and from the last column at once to
//     the next row;
//   - LF moves to the first column of the next row, CR to the first column,
//     BS one column back (never past the first), BEL rings and moves nothing,
//     TAB writes blanks up to the next column that is a multiple of 8;
//   - moving down from the bottom row scrolls the screen up by one row; the
//     new row is blank in the attribute of the cell under the cursor.
#pragma once

#include "attr.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace pc {

struct ScreenSize {
    int cols = 80;
    int rows = 25;
    bool operator==(const ScreenSize &) const = default;
};

// std::bit_cast, where the standard library lacks it (clang 14's libc++, as
// in emscripten): a copy of the bytes is the same thing.
template <class To, class From> To bits_of(const From &from) {
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<To>(from);
#else
    static_assert(sizeof(To) == sizeof(From));
    To to{};
    std::memcpy(&to, &from, sizeof to);
    return to;
#endif
}

// One cell in 32 bits, so that a screen is compared, copied and cleared
// with as little memory as it can take.
struct Cell {
    enum Flags : std::uint8_t {
        // Drawn in the terminal's own colours: the attribute the console
        // holds before the program sets one.
        terminal_colours = 1,
        // ch is a Unicode code point rather than a code page 437 byte, for
        // text that came from outside in the locale's encoding (a file name).
        unicode = 2,
    };

    std::uint32_t ch : 21 = ' '; // every code point fits in 21 bits
    std::uint32_t a : 8 = attr::start;
    std::uint32_t flags : 3 = terminal_colours;

    // The cell as one number: two cells are equal when their bits are.
    [[nodiscard]] std::uint32_t bits() const { return bits_of<std::uint32_t>(*this); }
    bool operator==(const Cell &o) const { return bits() == o.bits(); }
    [[nodiscard]] bool is_blank() const { return ch == ' ' || (ch == 0 && (flags & unicode) == 0); }
};
static_assert(sizeof(Cell) == 4);

// The cell's layout in its 32 bits: the bit-fields from the lowest bit up, as
// GCC and clang lay them out on every target the program builds for. The
// stores and scans that take cells as words rely on it; GCC checks it here,
// the unit tests with every compiler (clang cannot yet take a bit-field's
// bits at compile time).
inline constexpr int cell_char_width = 21;
inline constexpr int cell_attr_shift = cell_char_width;
inline constexpr int cell_flags_shift = cell_attr_shift + 8;
// The bits of a cell that hold its character; the others are its pen and flags.
inline constexpr std::uint32_t cell_char_bits = (std::uint32_t{1} << cell_char_width) - 1;
// The bits that hold its attribute.
inline constexpr std::uint32_t cell_attr_bits = std::uint32_t{0xFF} << cell_attr_shift;
// The bits of one of its flags.
constexpr std::uint32_t cell_flag_bits(Cell::Flags f) {
    return static_cast<std::uint32_t>(f) << cell_flags_shift;
}
// The bits that hold its pen: its attribute, and whether it is drawn in the
// terminal's own colours.
inline constexpr std::uint32_t cell_pen_bits =
    cell_attr_bits | cell_flag_bits(Cell::terminal_colours);
// Whether two cells are drawn with the same pen, whatever their characters.
inline bool same_pen(const Cell &a, const Cell &b) {
    return ((a.bits() ^ b.bits()) & cell_pen_bits) == 0;
}
#if defined(__GNUC__) && !defined(__clang__)
static_assert(std::bit_cast<std::uint32_t>(Cell{cell_char_bits, 0, 0}) == cell_char_bits);
static_assert(std::bit_cast<std::uint32_t>(Cell{0, 0xFF, 0}) == cell_attr_bits);
static_assert(std::bit_cast<std::uint32_t>(Cell{0, 0, Cell::unicode}) ==
              cell_flag_bits(Cell::unicode));
#endif

// A cell that no screen ever holds: what a view takes a cell to be when it
// knows nothing of what is shown there.
inline constexpr Cell unknown_cell{0x1FFFFF, 0xFF, 7};

class TextScreen {
  public:
    static constexpr ScreenSize pc_size{80, 25};
    // However large the terminal claims to be, the screen is never larger.
    static constexpr ScreenSize max_size{400, 200};
    static constexpr int tab_width = 8;

    // The text mode for a terminal of that size: the terminal's size, but no
    // smaller than the PC's 80x25 and no larger than max_size.
    static ScreenSize mode_for(ScreenSize terminal);

    explicit TextScreen(ScreenSize size = pc_size);

    // Changes the size; the cells of the top-left part stay, new ones are
    // blank in the attribute of the last clear; the cursor stays inside.
    void set_size(ScreenSize size);

    // Every cell blank in a (or in the terminal's own colours), cursor to the
    // top-left cell.
    void clear(attr::Attr a, bool terminal_colours);

    // Writes code page 437 bytes at the cursor, by the PC's rules.
    void write(std::string_view bytes);

    // Writes one character that code page 437 may not have (see Cell::unicode),
    // as a printable byte would be written.
    void put_unicode(char32_t c);

    [[nodiscard]] ScreenSize size() const { return size_; }
    [[nodiscard]] int row() const { return row_; }
    [[nodiscard]] int col() const { return col_; }
    [[nodiscard]] std::span<const Cell> row_cells(int r) const;
    [[nodiscard]] const Cell &at(int r, int c) const {
        return row_cells(r)[static_cast<std::size_t>(c)];
    }
    // The cell that blank cells of a clear hold.
    [[nodiscard]] Cell blank_cell() const { return blank_; }

    // Bells rung since the last call.
    int take_bells();

    // Changes whenever a cell, the size or the cursor may have changed.
    [[nodiscard]] std::uint64_t version() const { return version_; }
    // The version at which a cell of row r last may have changed: a view
    // that has shown the screen at a later version needs not look at the row
    // again. A clear leaves a row that was blank in the same cell as it was,
    // and a clear followed by the same text from the row's first column, to
    // the same blank end, leaves the row as it was too, in however many
    // writes the text came.
    [[nodiscard]] std::uint64_t row_version(int r) const {
        const std::size_t at = stored(r);
        if (cleared_[at].rewritten != 0) {
            settle(at);
        }
        return row_versions_[at];
    }
    // A number that no other screen has, a copy included, so that versions
    // are compared only with the same screen's.
    [[nodiscard]] std::uint64_t identity() const { return identity_.number(); }

  private:
    // Every screen's own number, taken anew by a copy.
    class Identity {
      public:
        Identity() : number_(next()) {}
        Identity(const Identity & /*other*/) : number_(next()) {}
        Identity &operator=(const Identity & /*other*/) {
            number_ = next();
            return *this;
        }
        Identity(Identity && /*other*/) noexcept : number_(next()) {}
        Identity &operator=(Identity && /*other*/) noexcept {
            number_ = next();
            return *this;
        }
        ~Identity() = default;
        [[nodiscard]] std::uint64_t number() const { return number_; }

      private:
        static std::uint64_t next();
        std::uint64_t number_;
    };

    // top_ and r are each below the number of rows: one subtraction at most,
    // where a division would cost a row's worth of stores.
    [[nodiscard]] std::size_t stored(int r) const {
        const int s = top_ + r;
        return static_cast<std::size_t>(s >= size_.rows ? s - size_.rows : s);
    }
    std::span<Cell> row_span(int r);
    // The stored row is about to change.
    void touch(std::size_t stored_row) {
        row_versions_[stored_row] = version_;
        blank_rows_[stored_row] = false;
    }
    // A row a clear has left for later holds its cells from before the
    // clear, but for those the text written into it from its first column
    // has stored over them. Before anything else reads or changes it, it is
    // settled: the rest made blank, and when every cell was as before, the
    // row gets back its version from before the clear.
    void settle(std::size_t stored_row) const {
        if (cleared_[stored_row].pending) {
            finish_clear(stored_row);
        }
    }
    void finish_clear(std::size_t stored_row) const;
    void leave_for_later(std::size_t stored_row);
    void touch_all();
    // The steps of a write: the text of a row a clear has left for later
    // and its line end, the most common, in one go; then whatever is left:
    // the glyphs from p up to the first byte that acts or the end of the
    // row (at most n), stored at the cursor, and how many (into a row a
    // clear has left for later, those from the first unlike the row's; into
    // any other); a byte that acts.
    std::size_t rewrite(const unsigned char *p, std::size_t n);
    void write_rest(const unsigned char *p, const unsigned char *end);
    std::size_t write_glyphs(const unsigned char *p, std::size_t n);
    std::size_t rewrite_glyphs(std::size_t stored_row, const unsigned char *p, std::size_t n);
    std::size_t rewrite_unlike(std::size_t stored_row, std::size_t col, const unsigned char *p,
                               std::size_t n);
    std::size_t write_over(const unsigned char *p, std::size_t n);
    void act(unsigned char byte);
    void put(Cell c);
    void line_feed();

    ScreenSize size_;
    // Rows in a ring, so that a scroll moves no cell: row r is stored at
    // (top_ + r) % rows. Mutable for the rows a clear left for later, made
    // blank when first read.
    mutable std::vector<Cell> cells_;
    int top_ = 0;
    int row_ = 0;
    int col_ = 0;
    int bells_ = 0;
    std::uint64_t version_ = 1;
    Cell blank_{};
    // A row of blank_, copied into the rows a clear has left for later.
    std::vector<Cell> blank_line_;
    // A row blank_ by a clear that has not yet filled its cells (they hold
    // what the row held before), but for its first `rewritten` cells, which
    // text written from the first column has stored, all as they were when
    // `same`.
    struct Cleared {
        bool pending = false;
        bool same = true;
        std::uint16_t rewritten = 0;
    };
    static_assert(max_size.cols <= 0xFFFF);
    // By stored row: the version of its last change; whether every cell of
    // it is known to be blank_; whether a clear has left it for later; and,
    // for such a row, its version before that clear, which it gets back if
    // the same text comes back before anything has read it. Mutable for the
    // settling of those rows when first read.
    mutable std::vector<std::uint64_t> row_versions_;
    std::vector<std::uint8_t> blank_rows_;
    mutable std::vector<Cleared> cleared_;
    std::vector<std::uint64_t> versions_before_clear_;
    // By stored row: the bytes whose glyphs its first `length` cells hold,
    // with `pen` for their other bits. Text written again into a row a clear
    // has left for later is compared with them a byte at a time, sixteen at
    // once, and nothing is stored while they match. Only rewrite_unlike
    // lengthens them; every other store into the row cuts them where it
    // begins (forget_glyphs), and a clear in another pen empties them.
    struct Known {
        std::uint32_t pen = 0;
        std::uint16_t length = 0;
    };
    void forget_glyphs(std::size_t stored_row, std::size_t from) const {
        Known &k = known_[stored_row];
        k.length = static_cast<std::uint16_t>(std::min<std::size_t>(k.length, from));
    }
    mutable std::vector<Known> known_;
    std::vector<unsigned char> known_bytes_; // a row of them a stored row
    Identity identity_;
};

} // namespace pc
