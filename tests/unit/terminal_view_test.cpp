// The terminal view, read back through a real terminal emulator: after any
// sequence of pictures, colour changes and resizes, the terminal shows what
// the screen in memory holds, as if it had been sent all of it afresh, and
// nothing of it ever went into the scrollback.
#include "view/terminal_view.h"

#include "emulator.h"
#include "facts.h"
#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pc::Cell;
using pc::ScreenSize;
using pc::TextScreen;
using pc::attr::Attr;
using view::Charset;
using view::TerminalView;
using view::sgr::Palette;

constexpr Attr playback = 0x70;
constexpr Attr banner = 0x0F;
constexpr int cols = 80;
constexpr int rows = 25;

TerminalView::Options options(bool bce, Palette p = Palette::ansi16) {
    TerminalView::Options o;
    o.palette = p;
    o.erase_fills = bce;
    return o;
}

std::string render(TerminalView &v, TextScreen &s) {
    std::string out;
    v.render(s, out);
    return out;
}

// The cell of the emulator shows the screen's glyph in its colours (16
// colours) or the terminal's own colours; cells beyond the screen are blank
// in the terminal's own colours.
testing::AssertionResult shows(const kaflo_test::Emulator &vt, const TextScreen &s,
                               ScreenSize term) {
    for (int r = 0; r < term.rows; ++r) {
        for (int c = 0; c < term.cols; ++c) {
            const VTermScreenCell got = vt.cell(r, c);
            const bool inside = r < s.size().rows && c < s.size().cols;
            const Cell want = inside ? s.at(r, c) : Cell{};
            const std::string glyph(pc::cp437::glyph(static_cast<unsigned char>(want.ch)));
            bool ok = vt.text(r, c) == glyph;
            if ((want.flags & Cell::terminal_colours) != 0) {
                ok = ok && VTERM_COLOR_IS_DEFAULT_BG(&got.bg) &&
                     (want.is_blank() || VTERM_COLOR_IS_DEFAULT_FG(&got.fg));
            } else {
                ok = ok && VTERM_COLOR_IS_INDEXED(&got.bg) &&
                     got.bg.indexed.idx == kaflo_test::ansi_index((want.a >> 4) & 0x07) &&
                     (want.is_blank() ||
                      (VTERM_COLOR_IS_INDEXED(&got.fg) &&
                       got.fg.indexed.idx == kaflo_test::ansi_index(want.a & 0x0F)));
            }
            if (!ok) {
                return testing::AssertionFailure()
                       << "cell " << r << "," << c << " shows '" << vt.text(r, c) << "', want '"
                       << glyph << "' in attribute " << static_cast<int>(want.a)
                       << ((want.flags & Cell::terminal_colours) != 0 ? " (the terminal's colours)"
                                                                      : "");
            }
        }
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult same_cells(const kaflo_test::Emulator &a, const kaflo_test::Emulator &b,
                                    ScreenSize term) {
    for (int r = 0; r < term.rows; ++r) {
        for (int c = 0; c < term.cols; ++c) {
            const VTermScreenCell x = a.cell(r, c);
            const VTermScreenCell y = b.cell(r, c);
            if (a.text(r, c) != b.text(r, c) || !vterm_color_is_equal(&x.bg, &y.bg) ||
                (a.text(r, c) != " " && !vterm_color_is_equal(&x.fg, &y.fg))) {
                return testing::AssertionFailure()
                       << "cell " << r << "," << c << ": '" << a.text(r, c) << "' vs '"
                       << b.text(r, c) << "'";
            }
        }
    }
    return testing::AssertionSuccess();
}

// The terminal's modes as the player sets them: autowrap off.
constexpr std::string_view player_modes = "\x1b[?7l";

// Pictures of every kind one after another, with colour changes and
// resizes of the terminal between them.
TEST(TerminalView, AnySequenceShowsWhatAFullRepaintShows) {
    std::mt19937 rng(8);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (const bool bce : {false, true}) {
        ScreenSize term{cols, rows};
        TextScreen s(TextScreen::mode_for(term));
        TerminalView v(Charset::utf8(), options(bce), term);
        kaflo_test::Emulator vt(term.rows, term.cols);
        vt.feed(player_modes);
        int scrolled_before = 0; // by the emulator's own resizes
        for (int picture = 0; picture < 400; ++picture) {
            if (pick(15) == 0) {
                term = {10 + pick(140), 5 + pick(50)};
                vt.resize(term.rows, term.cols);
                v.set_size(term);
                scrolled_before = static_cast<int>(vt.scrollback().size());
            }
            s.set_size(TextScreen::mode_for(term));
            const int kind = pick(10);
            s.clear(kind == 0 ? banner : playback, kind == 1);
            const int lines = pick(4) == 0 ? pick(60) : pick(25);
            for (int l = 0; l < lines; ++l) {
                std::string line;
                const int len = pick(5) == 0 ? pick(250) : pick(80);
                for (int i = 0; i < len; ++i) {
                    const int k = pick(40);
                    line += k == 0   ? '\t'
                            : k == 1 ? '\b'
                            : k == 2 ? '\r'
                            : k < 6  ? static_cast<char>(1 + pick(255))
                            : k < 20 ? ' '
                                     : static_cast<char>('a' + pick(4));
                }
                s.write(line + "\n");
            }
            vt.feed(render(v, s));
            ASSERT_TRUE(shows(vt, s, term)) << "picture " << picture << ", bce " << bce;
            TerminalView fresh_view(Charset::utf8(), options(bce), term);
            kaflo_test::Emulator fresh(term.rows, term.cols);
            fresh.feed(player_modes);
            fresh.feed(render(fresh_view, s));
            ASSERT_TRUE(same_cells(vt, fresh, term)) << "picture " << picture;
            ASSERT_EQ(static_cast<int>(vt.scrollback().size()), scrolled_before)
                << "picture " << picture;
        }
    }
}

// Where the terminal does not fill erased cells with the current colour, an
// erase is only ever sent in the terminal's own pen.
TEST(TerminalView, WithoutBackgroundEraseErasesOnlyInTheDefaultPen) {
    TextScreen s;
    TerminalView v(Charset::utf8(), options(false), {cols + 20, rows + 5});
    std::string out;
    for (const char *text : {"a\n", "long line\nand more\n", "", "x\n"}) {
        s.clear(playback, false);
        s.write(text);
        v.render(s, out);
    }
    std::string pen = "\x1b[0m";
    for (std::size_t at = out.find("\x1b["); at != std::string::npos;
         at = out.find("\x1b[", at + 1)) {
        const std::size_t end = out.find_first_of("mKJHChl", at + 2);
        ASSERT_NE(end, std::string::npos);
        const std::string seq = out.substr(at, end - at + 1);
        if (seq.back() == 'm') {
            pen = seq;
        } else if (seq.back() == 'K' || seq.back() == 'J') {
            EXPECT_EQ(pen, "\x1b[0m") << "an erase at byte " << at;
        }
    }
}

TEST(TerminalView, OnlyTheFirstRenderErasesTheWholeTerminal) {
    TextScreen s;
    TerminalView v(Charset::utf8(), options(true), {cols, rows});
    std::string all;
    for (int i = 0; i < 6; ++i) {
        s.clear(i < 3 ? playback : banner, i == 0);
        s.write("picture " + std::to_string(i) + "\n");
        if (i == 4) {
            v.set_size({60, 20});
        }
        if (i == 5) {
            v.invalidate();
        }
        all += render(v, s);
    }
    std::size_t erases = 0;
    for (std::size_t at = all.find("\x1b[2J"); at != std::string::npos;
         at = all.find("\x1b[2J", at + 1)) {
        ++erases;
    }
    EXPECT_EQ(erases, 1U);
    EXPECT_EQ(all.find("\x1b[2J"), all.find("\x1b[H\x1b[2J") + 3);
}

TEST(TerminalView, SendsOnlyWhatChanged) {
    TextScreen s;
    TerminalView v(Charset::utf8(), options(true), {cols, rows});
    s.clear(playback, false);
    std::string text;
    for (int l = 0; l < 24; ++l) {
        text += std::string(79, static_cast<char>('a' + l % 26)) + "\n";
    }
    s.write(text);
    const std::string first = render(v, s);
    EXPECT_GT(first.size(), 24U * 79U);
    EXPECT_FALSE(v.outdated(s));
    // The same picture again: an update with nothing in it.
    s.clear(playback, false);
    s.write(text);
    EXPECT_EQ(render(v, s), "\x1b[?2026h\x1b[?2026l");
    // One cell changed: a move and a glyph.
    text[5 * 80 + 40] = '#';
    s.clear(playback, false);
    s.write(text);
    const std::string one = render(v, s);
    EXPECT_EQ(one, "\x1b[?2026h\x1b[6;41H#\x1b[?2026l");
}

// Whatever a file holds, the terminal gets glyphs: no control byte of the
// file, no C1 control, only the view's own sequences.
TEST(TerminalView, NoByteOfTheScreenReachesTheTerminalAsAControl) {
    for (int b = 0; b < 256; ++b) {
        if (b == '\a' || b == '\b' || b == '\t' || b == '\n' || b == '\r') {
            continue;
        }
        TextScreen s;
        TerminalView v(Charset::utf8(), options(true), {cols, rows});
        s.clear(playback, false);
        std::string first = render(v, s);
        s.write(std::string(3, static_cast<char>(b)));
        const std::string out = render(v, s);
        // The update's frame, one cursor move at most, the pen, then glyphs.
        std::string glyphs = out;
        for (const std::string_view seq : {"\x1b[?2026h", "\x1b[?2026l", "\x1b[H"}) {
            if (const std::size_t at = glyphs.find(seq); at != std::string::npos) {
                glyphs.erase(at, seq.size());
            }
        }
        const std::string g(pc::cp437::glyph(static_cast<unsigned char>(b)));
        EXPECT_TRUE(glyphs == g + g + g || glyphs.empty()) << "byte 0x" << std::hex << b;
        kaflo_test::Emulator vt(rows, cols);
        vt.feed(first + out);
        EXPECT_EQ(vt.text(0, 2), g) << "byte 0x" << std::hex << b;
        for (std::size_t i = 0; i + 1 < g.size(); ++i) {
            const auto c = static_cast<unsigned char>(g[i]);
            EXPECT_FALSE(c == 0xC2 && static_cast<unsigned char>(g[i + 1]) < 0xA0);
        }
    }
}

// A terminal smaller than the screen shows its top-left part; one larger
// shows the rest blank in its own colours.
TEST(TerminalView, ClipsToTheTerminalAndBlanksBeyondTheScreen) {
    for (const ScreenSize term : {ScreenSize{40, 12}, ScreenSize{500, 250}}) {
        TextScreen s(TextScreen::mode_for(term));
        TerminalView v(Charset::utf8(), options(true), term);
        kaflo_test::Emulator vt(term.rows, term.cols);
        vt.feed(player_modes);
        s.clear(playback, false);
        std::string text;
        for (int l = 0; l < 30; ++l) {
            text += "row " + std::to_string(l) + " " + std::string(70, '=') + "|\n";
        }
        s.write(text);
        vt.feed(render(v, s));
        EXPECT_TRUE(shows(vt, s, term)) << term.cols << "x" << term.rows;
        EXPECT_EQ(static_cast<int>(vt.scrollback().size()), 0);
        // And again after the terminal was drawn on by someone else.
        vt.feed("\x1b[0m\x1b[H\x1b[31mshell output\r\n$ ");
        v.invalidate();
        vt.feed(render(v, s));
        EXPECT_TRUE(shows(vt, s, term)) << term.cols << "x" << term.rows << " after invalidate";
    }
}

TEST(TerminalView, BellsRingOncePerRender) {
    TextScreen s;
    TerminalView v(Charset::utf8(), options(true), {cols, rows});
    s.clear(playback, false);
    s.write("a\a\ab\n\tc");
    kaflo_test::Emulator vt(rows, cols);
    vt.feed(render(v, s));
    EXPECT_EQ(vt.bells(), 1);
}

// The park puts the cursor at the start of a fresh line below what the
// screen shows, in the terminal's own pen, wherever the terminal's cursor
// was left: the screen's cursor row when it is at its start, else the next
// row, and past the terminal's last row a line end on that last row.
struct ParkCase {
    const char *name;
    const char *text;     // written on a cleared screen
    int terminal_rows;    // of an 80-column terminal
    int row;              // where the cursor is parked
    std::size_t scrolled; // rows the park pushed into the scrollback
};

class Park : public testing::TestWithParam<ParkCase> {};

TEST_P(Park, StartsAFreshLineBelowWhatIsShown) {
    const ParkCase &c = GetParam();
    TextScreen s;
    TerminalView v(Charset::utf8(), options(true), {cols, c.terminal_rows});
    s.clear(playback, false);
    s.write(c.text);
    std::string out = render(v, s);
    // The terminal's cursor is elsewhere when the park is written (the view
    // only changed some cells, or a handler writes it after a partial write).
    out += "\x1b[1;5H";
    v.park_cursor(s, out);
    kaflo_test::Emulator vt(c.terminal_rows, cols);
    vt.feed(out);
    EXPECT_EQ(vt.cursor().row, c.row);
    EXPECT_EQ(vt.cursor().col, 0);
    EXPECT_EQ(vt.scrollback().size(), c.scrolled);
    EXPECT_EQ(vt.pen_bg(), kaflo_test::Colour::terminal_default());
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, Park,
    testing::Values(ParkCase{"AtTheStartOfARow", "one\ntwo\n", rows, 2, 0},
                    ParkCase{"InsideARow", "one\ntwo", rows, 2, 0},
                    ParkCase{"AfterATab", "one\n\tc", rows, 2, 0},
                    ParkCase{"NothingWritten", "", rows, 0, 0},
                    ParkCase{"OnTheLastRowsStart", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", 10, 9, 0},
                    ParkCase{"InsideTheLastRow", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10", 10, 9, 1},
                    // The usage screen's end on a 10-row terminal.
                    ParkCase{"BelowTheTerminal", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", 10, 9, 1}),
    [](const testing::TestParamInfo<ParkCase> &info) { return std::string(info.param.name); });

} // namespace
