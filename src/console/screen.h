// Output translation: turns what the program prints into bytes for the
// terminal, so that the terminal ends up showing what the PC text screen
// would show.
//
// The PC screen moves the cursor to the next row as soon as a character is
// written in the last column, scrolls at the bottom, turns a line end into
// CR LF and a tab into spaces up to the next multiple of 8, and draws every
// byte, control bytes included, as a glyph of code page 437. The translation
// keeps its own cursor to reproduce that on a terminal, which wraps late.
//
// A clear does not erase the whole screen each time: it homes the cursor,
// and every row is erased as it is first written or passed, and the rest of
// the screen when the picture is finished. The terminal then shows the same
// cells as after a real clear, without pushing a screen into its scrollback
// for every picture.
//
// Escape sequences this file writes (ECMA-48 and DEC private modes):
//   CSI ? 2026 h / l   begin / end a synchronized update (one per picture)
//   CSI H              cursor to the top-left cell
//   CSI row ; col H    cursor to a cell (only to finish an unusual picture)
//   CSI 2 J            erase the whole screen (first clear, colour change)
//   CSI J              erase from the cursor to the end of the screen
//   CSI K              erase from the cursor to the end of the row
//   CSI 2 K            erase the row the cursor is on
//   CSI 0 ; ... m      set the pen (see attr.h)
//   CR LF BS BEL       as themselves
#pragma once

#include "attr.h"

#include <optional>
#include <string>
#include <string_view>

namespace dos {

struct ScreenSize {
    int cols = 80;
    int rows = 25;
};

class Screen {
  public:
    enum class Target {
        terminal, // escape sequences, colours, the PC's wrapping
        plain,    // a pipe or a file: the text alone, in UTF-8, LF line ends
    };

    static constexpr int tab_width = 8;

    Screen(Target target, attr::Palette palette, ScreenSize size);

    // Takes effect at the next clear, so that a picture is drawn at one size.
    void resize(ScreenSize size) { next_size_ = size; }

    // Blanks every cell in the pen, cursor to the top-left cell.
    // default_pen draws with the terminal's own colours instead of a.
    void clear(attr::Attr a, bool default_pen);

    // Prints text at the cursor.
    void write(std::string_view text);

    // Ends the picture being drawn, so that the terminal shows it whole.
    void finish();

    // Whether the last clear's picture is still being drawn.
    [[nodiscard]] bool drawing() const { return picture_open_; }

    // The bytes to send; the caller empties it once they are written.
    std::string &output() { return out_; }

    [[nodiscard]] int col() const { return col_; }
    [[nodiscard]] int row() const { return row_; }
    [[nodiscard]] ScreenSize size() const { return size_; }
    [[nodiscard]] Target target() const { return target_; }

    // Sets the pen again on the next output, e.g. after the terminal was
    // handed to another program.
    void forget_pen() { pen_.reset(); }
    // Appends the sequence that sets the current pen.
    void append_pen();

  private:
    struct Pen {
        attr::Attr a;
        bool is_default;
        bool operator==(const Pen &) const = default;
    };

    void put(unsigned char b);
    void put_glyph(unsigned char b);
    void line_feed();
    void erase_row_if_needed();
    void move_to(int row, int col);

    Target target_;
    attr::Palette palette_;
    ScreenSize size_;
    ScreenSize next_size_;
    std::string out_;

    Pen wanted_{attr::start, true};
    std::optional<Pen> pen_;            // what the terminal has
    std::optional<Pen> last_clear_pen_; // colours the screen was last cleared in

    int col_ = 0;
    int row_ = 0;
    int row_written_to_ = 0;  // cells written on the cursor's row: columns [0, this)
    bool row_clean_ = true;   // the cursor's row holds nothing from before the clear
    bool below_clean_ = true; // the rows below the cursor are blank
    bool picture_open_ = false;
    bool synchronized_ = false;
};

} // namespace dos
