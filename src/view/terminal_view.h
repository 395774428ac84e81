// The text screen shown on a terminal: what the terminal shows is kept (the
// front), and each render sends only what differs from the screen in
// memory, in runs, with cursor moves and pen changes only where needed.
//
// The terminal shows the top-left part of the screen that fits it; cells of
// the terminal beyond the screen are blank in the terminal's own colours.
// Nothing is ever written that would scroll the terminal, and the whole
// terminal is erased once only, at the first render, so nothing of the
// player enters the terminal's scrollback.
//
// Escape sequences this file writes (ECMA-48 and DEC private modes):
//   CSI ? 2026 h / l   begin / end a synchronized update (one per render)
//   CSI 2 J            erase the whole terminal (the first render only)
//   CSI row ; col H    cursor to a cell
//   CSI n C            cursor n cells to the right
//   CSI K              erase to the end of the row
//   CSI J              erase to the end of the terminal (below the screen)
//   CSI 0 ; ... m      set the pen (sgr.h)
//   CR LF              cursor to the start of the next row (never the last,
//                      but in the park below a screen that fills the terminal)
//   BEL                the bells the screen rang
#pragma once

#include "byte_sink.h"
#include "charset.h"
#include "pc/attr.h"
#include "pc/text_screen.h"
#include "sgr.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace view {

class TerminalView {
  public:
    struct Options {
        sgr::Palette palette = sgr::Palette::ansi16;
        // The terminal fills erased cells with the current background (bce);
        // without it only blanks in the terminal's own colours are erased.
        bool erase_fills = false;
    };

    TerminalView(Charset charset, Options options, pc::ScreenSize terminal);

    // The terminal's size changed: what it shows is no longer known.
    void set_size(pc::ScreenSize terminal);
    [[nodiscard]] pc::ScreenSize size() const { return terminal_; }

    // What the terminal shows is no longer known (another program had it).
    void invalidate();

    // Whether the screen has changed since the last render, or the terminal
    // needs to be drawn again.
    [[nodiscard]] bool outdated(const pc::TextScreen &s) const;

    // Appends to out, as one synchronized update, what makes the terminal
    // show the screen, with the bells it rang.
    void render(pc::TextScreen &s, std::string &out);

    // Appends what gives the terminal its own pen and puts its cursor at
    // the start of a fresh line below what the screen shows, for whoever
    // writes next: the screen's cursor's row when the cursor is at its
    // start, else the next row; below the terminal's last row, the last row
    // after a line end (which scrolls). The cursor is placed absolutely, so
    // the bytes hold wherever the terminal's cursor is; the view is not told.
    void park_cursor(const pc::TextScreen &s, std::string &out) const;

  private:
    struct Pen {
        pc::attr::Attr a = 0;
        bool terminal_colours = true;
        bool operator==(const Pen &) const = default;
    };
    static Pen pen_of(const pc::Cell &c) {
        return {static_cast<pc::attr::Attr>(c.a), (c.flags & pc::Cell::terminal_colours) != 0};
    }
    // A pen as the bits of a cell that hold it (the attribute and the
    // terminal_colours flag), so that a cell's pen is checked against the
    // terminal's in one compare, for every run and every cell resent.
    static std::uint32_t pen_bits_of(const pc::Cell &c) { return c.bits() & pc::cell_pen_bits; }
    static std::uint32_t pen_bits_of(Pen p) {
        const std::uint32_t flag =
            p.terminal_colours ? pc::cell_flag_bits(pc::Cell::terminal_colours) : 0;
        return (std::uint32_t{p.a} << pc::cell_attr_shift) | flag;
    }
    static constexpr std::uint32_t unknown_pen = ~std::uint32_t{0}; // no pen's bits

    // The columns of a row from its first changed cell to its last.
    struct Changed {
        int first;
        int last;
    };

    // The steps of a row: what changed in it, where an erase takes over to
    // its end, the unchanged cells resent before a change when that is
    // shorter than a move, the runs of changed cells sent.
    void render_row(const pc::TextScreen &s, int r, ByteSink &out);
    static std::optional<Changed> changed_cells(const pc::Cell *g, const pc::Cell *f, int n);
    [[nodiscard]] int erase_start(std::span<const pc::Cell> g, Changed changed) const;
    void resend_gap_if_cheaper(std::span<const pc::Cell> g, int r, int c, ByteSink &out);
    int send_run(std::span<const pc::Cell> g, pc::Cell *f, int c, int end, ByteSink &out);
    char *put_long_run(const pc::Cell *cells, int n, char *p) const;
    void erase_outside(ByteSink &out);
    void move_to(int r, int c, ByteSink &out);
    void set_pen(Pen p, ByteSink &out);
    void set_pen_of(const pc::Cell &c, ByteSink &out);
    void put_cell(const pc::Cell &c, ByteSink &out);
    [[nodiscard]] bool may_erase_with(Pen p) const;

    Charset charset_;
    bool ascii_is_itself_ = true; // printable ASCII is sent as the bytes themselves
    Options options_;
    pc::ScreenSize terminal_;
    pc::ScreenSize shown_{0, 0};  // the part of the screen the front covers
    std::vector<pc::Cell> front_; // what the terminal shows there, row-major
    bool front_known_ = false;
    bool cleared_once_ = false;
    bool outside_clean_ = false; // the terminal's cells beyond the screen are blank
    std::uint64_t rendered_version_ = 0;
    std::uint64_t rendered_screen_ = 0;    // the identity of the screen rendered (none is 0)
    std::uint32_t pen_bits_ = unknown_pen; // the terminal's pen (pen_bits_of), when known
    int cur_row_ = -1;                     // the terminal's cursor, when known (row >= 0)
    int cur_col_ = 0;
};

} // namespace view
