// A real terminal emulator (libvterm) to read back what the output shows,
// and the snapshot of its screen that the tests compare.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kaflo_test {

struct Colour {
    enum class Kind { terminal_default, indexed, rgb };
    Kind kind = Kind::terminal_default;
    int index = -1;
    std::uint8_t r = 0, g = 0, b = 0;

    static Colour terminal_default() { return {}; }
    static Colour indexed(int i) { return {Kind::indexed, i, 0, 0, 0}; }
    static Colour rgb(std::uint32_t hex) {
        return {Kind::rgb, -1, static_cast<std::uint8_t>(hex >> 16),
                static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex)};
    }
    bool operator==(const Colour &) const = default;
    [[nodiscard]] std::string describe() const;
};

struct Cell {
    std::string text; // UTF-8; a blank cell (never written or erased) is " "
    Colour fg, bg;
    bool operator==(const Cell &) const = default;
};

// One picture as the emulated screen showed it.
struct Grid {
    int rows = 0;
    int cols = 0;
    std::vector<Cell> cells; // row-major
    bool cursor_visible = true;

    [[nodiscard]] const Cell &cell(int row, int col) const {
        return cells.at(static_cast<std::size_t>(row * cols + col));
    }
    // The row's text, trailing blanks removed.
    [[nodiscard]] std::string row_text(int row) const;
    // Whether every cell is blank in these colours.
    [[nodiscard]] bool blank_in(const Colour &fg, const Colour &bg) const;
    // Whether every cell has these colours.
    [[nodiscard]] bool all_in(const Colour &fg, const Colour &bg) const;
    // The rows, one per line, for failure messages.
    [[nodiscard]] std::string dump() const;
};

// Describes the first differing cell of two grids, or "" when they match.
std::string first_difference(const Grid &got, const Grid &want);

// The character set a terminal decodes its input in.
enum class Encoding {
    utf8,
    // ISO 8859-1, as an 8-bit terminal (xterm +u8, the Linux console in an
    // 8-bit charset): 0xA0-0xFF are Latin-1 glyphs and 0x80-0x9F are C1
    // controls that it obeys (0x9B a CSI, 0x9D an OSC).
    latin1,
};

// One libvterm terminal with its screen layer.
class Emulator {
  public:
    Emulator(int rows, int cols, Encoding encoding = Encoding::utf8);
    ~Emulator();
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    // Takes in every byte, as a terminal takes what is written to it.
    void feed(std::string_view bytes);
    void resize(int rows, int cols);
    [[nodiscard]] int rows() const { return rows_; }
    [[nodiscard]] int cols() const { return cols_; }

    // The whole screen now.
    [[nodiscard]] Grid grid() const;
    // One cell as libvterm holds it, for its attributes.
    [[nodiscard]] VTermScreenCell cell(int row, int col) const;
    // What the cell shows, a blank cell as a space.
    [[nodiscard]] std::string text(int row, int col) const;
    // The row's text, trailing blanks removed.
    [[nodiscard]] std::string row_text(int row) const;

    [[nodiscard]] VTermPos cursor() const;
    [[nodiscard]] bool cursor_visible() const { return cursor_visible_; }
    // Lines pushed off the top into the scrollback, oldest first.
    [[nodiscard]] const std::vector<std::string> &scrollback() const { return scrollback_; }
    [[nodiscard]] int title_changes() const { return title_changes_; }
    [[nodiscard]] int bells() const { return bells_; }
    // The pen that the next character written would get.
    [[nodiscard]] Colour pen_fg() const;
    [[nodiscard]] Colour pen_bg() const;

  private:
    static int on_settermprop(VTermProp prop, VTermValue *val, void *user);
    static int on_pushline(int cols, const VTermScreenCell *cells, void *user);
    static int on_bell(void *user);

    struct Free {
        void operator()(VTerm *vt) const { vterm_free(vt); }
    };
    std::unique_ptr<VTerm, Free> vt_;
    VTermScreen *screen_ = nullptr;
    VTermState *state_ = nullptr;
    Encoding encoding_;
    // The start of a UTF-8 character that the last piece cut off: libvterm
    // gets it with the rest, since a character split between two of its
    // writes can leave it a replacement character to draw later (seen with
    // libvterm 0.3 after a line of glyphs at the right edge).
    std::string partial_;
    int rows_;
    int cols_;
    bool cursor_visible_ = true;
    int title_changes_ = 0;
    int bells_ = 0;
    std::vector<std::string> scrollback_;
};

} // namespace kaflo_test
