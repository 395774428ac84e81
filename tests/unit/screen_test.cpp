// The output translation, read back through a real terminal emulator: the
// terminal must end up showing what the PC text screen would show.
#include "console/screen.h"

#include "console/cp437.h"
#include "emulator.h"
#include "facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using dos::Screen;
using dos::attr::Attr;
using dos::attr::Palette;

// Drives dos::Screen through clear, write and finish, plays the bytes it puts out into an emulator
// and checks the cells and cursor that result. The output collects in a buffer that take()
// empties, so the bytes must reach the emulator once and in order or the two drift apart; Wired
// bundles that path. For generated pictures the expected cells come from PcScreen, a model in
// memory that is given the same clears and writes. The tests of the plain target read the bytes
// directly, with no emulator.
constexpr Attr playback = 0x70; // black on light grey
constexpr Attr banner = 0x0F;   // bright white on black
constexpr int cols = 80;
constexpr int rows = 25;

constexpr std::string_view esc_2j = "\x1b[2J";
constexpr std::string_view esc_home = "\x1b[H";
constexpr std::string_view esc_erase_below = "\x1b[J";
constexpr std::string_view begin_update = "\x1b[?2026h";
constexpr std::string_view end_update = "\x1b[?2026l";

// Resumes one byte after each hit, so overlapping matches would count too. The escape sequences
// looked for here cannot overlap themselves, because ESC stands only at their start.
std::size_t count(std::string_view haystack, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The swap leaves the screen's buffer empty, so the next call returns just what was put out since
// this one.
std::string take(Screen &s) {
    std::string out;
    out.swap(s.output());
    return out;
}

// A Screen wired to a terminal of the same size.
struct Wired {
    // ScreenSize takes columns first, the emulator rows first; swapping one pair would give the
    // two sides different shapes and wrap at different columns.
    explicit Wired(Palette p = Palette::ansi16, int r = rows, int c = cols)
        : screen(Screen::Target::terminal, p, dos::ScreenSize{c, r}), vt(r, c) {}

    void flush() { vt.feed(take(screen)); }
    // One picture: clear, text, finish, all of it sent to the terminal.
    void picture(std::string_view text, Attr a = playback, bool default_pen = false) {
        screen.clear(a, default_pen);
        screen.write(text);
        screen.finish();
        flush();
    }
    // Meaningful only after flush(): while bytes wait in the screen's buffer, the emulator's
    // cursor lags behind.
    void expect_cursor_agrees() const {
        const VTermPos p = vt.cursor();
        EXPECT_EQ(p.row, screen.row());
        EXPECT_EQ(p.col, screen.col());
    }

    Screen screen;
    kaflo_test::Emulator vt;
};

// What the PC text screen holds after the same calls: the reference that the
// terminal's cells are compared with.
class PcScreen {
  public:
    PcScreen(int r, int c) : rows_(r), cols_(c), cells_(static_cast<std::size_t>(r * c)) {}

    void clear(Attr a, bool default_pen) {
        // The pen doubles as the blank cell, so the erased area takes the colours of this clear
        // and later text keeps them until the next one.
        pen_ = Cell{' ', a, default_pen};
        std::fill(cells_.begin(), cells_.end(), pen_);
        row_ = 0;
        col_ = 0;
    }

    void write(std::string_view text) {
        for (const char ch : text) {
            const auto b = static_cast<unsigned char>(ch);
            switch (b) {
            case '\n':
                col_ = 0;
                next_row();
                break;
            case '\r':
                col_ = 0;
                break;
            case '\t':
                // Puts at least one blank, so a tab at column 8 goes on to 16. In the last eight
                // columns the final blank wraps and sets the column to 0, which also ends the
                // loop.
                do {
                    put(' ');
                } while (col_ % 8 != 0);
                break;
            case '\b':
                // Stops at column 0 without going up a row, and leaves the cell it moves onto as
                // it was.
                col_ = std::max(col_ - 1, 0);
                break;
            case '\a':
                break;
            default:
                // ESC, NUL and 0x7F land here as well and are stored like letters, to be compared
                // by their glyphs.
                put(b);
                break;
            }
        }
    }

    // The defaults describe a screen before its first clear: blanks in the terminal's own colours.
    // With default_pen set, the comparison ignores the attribute.
    struct Cell {
        unsigned char byte = ' ';
        Attr a = 0x07;
        bool default_pen = true;
    };

    // Row by row in one vector, with no range check: r and c must lie inside the size given to the
    // constructor.
    [[nodiscard]] const Cell &at(int r, int c) const {
        return cells_[static_cast<std::size_t>(r * cols_ + c)];
    }
    [[nodiscard]] int row() const { return row_; }
    [[nodiscard]] int col() const { return col_; }

  private:
    void put(unsigned char b) {
        cells_[static_cast<std::size_t>(row_ * cols_ + col_)] = Cell{b, pen_.a, pen_.default_pen};
        if (++col_ == cols_) { // the PC moves on at once
            col_ = 0;
            next_row();
        }
    }
    // Leaves the column alone; both callers set it to 0 first. On the bottom row the cursor stays
    // and the contents move up instead.
    void next_row() {
        if (row_ + 1 < rows_) {
            ++row_;
            return;
        }
        // The ranges overlap, which std::copy allows here because the destination starts before
        // the source. The row freed at the bottom is then blanked in the current pen, whatever
        // colours the rows above have.
        std::copy(cells_.begin() + cols_, cells_.end(), cells_.begin());
        std::fill(cells_.end() - cols_, cells_.end(), Cell{' ', pen_.a, pen_.default_pen});
    }

    int rows_;
    int cols_;
    std::vector<Cell> cells_;
    Cell pen_;
    int row_ = 0;
    int col_ = 0;
};

// Every cell of the terminal shows the PC's glyph in the PC's colours, and
// the cursors agree.
void expect_same_screen(const kaflo_test::Emulator &vt, const PcScreen &pc, int r_count,
                        int c_count, const std::string &context) {
    // Both loops stop at five mismatches, so one shifted row does not flood the log. The cursor is
    // still compared afterwards.
    int mismatches = 0;
    for (int r = 0; r < r_count && mismatches < 5; ++r) {
        for (int c = 0; c < c_count && mismatches < 5; ++c) {
            const PcScreen::Cell &want = pc.at(r, c);
            const VTermScreenCell got = vt.cell(r, c);
            const std::string glyph(dos::cp437::glyph(want.byte));
            bool ok = vt.text(r, c) == glyph;
            // libvterm marks default colours with a flag, so a cell explicitly painted in the same
            // shade does not pass.
            if (want.default_pen) {
                ok = ok && VTERM_COLOR_IS_DEFAULT_FG(&got.fg) && VTERM_COLOR_IS_DEFAULT_BG(&got.bg);
            } else {
                // The low four bits are the foreground and the next three the background: 0x70
                // gives 0 on 7. VTermColor is a union, so the index may be read only once the
                // colour is known to be indexed.
                ok = ok && VTERM_COLOR_IS_INDEXED(&got.fg) && VTERM_COLOR_IS_INDEXED(&got.bg) &&
                     got.fg.indexed.idx == kaflo_test::ansi_index(want.a & 0x0F) &&
                     got.bg.indexed.idx == kaflo_test::ansi_index((want.a >> 4) & 0x07);
            }
            if (!ok) {
                ++mismatches;
                ADD_FAILURE() << context << ": cell (" << r << ", " << c << ") shows '"
                              << vt.text(r, c) << "', the PC shows '" << glyph << "' in "
                              << int{want.a} << (want.default_pen ? " (default pen)" : "");
            }
        }
    }
    const VTermPos p = vt.cursor();
    EXPECT_EQ(p.row, pc.row()) << context;
    EXPECT_EQ(p.col, pc.col()) << context;
}

TEST(Screen, LineEndIsCrLf) {
    Wired w;
    // A bare LF would move the emulator down but leave it in column 2, and row 1 would read "cd"
    // after two blanks.
    w.picture("ab\ncd\n");
    EXPECT_EQ(w.vt.row_text(0), "ab");
    EXPECT_EQ(w.vt.row_text(1), "cd");
    EXPECT_EQ(w.screen.row(), 2);
    EXPECT_EQ(w.screen.col(), 0);
    w.expect_cursor_agrees();
}

// The position expected right after the text, before any line end is added.
struct CursorCase {
    std::string text;
    int row;
    int col;
};

TEST(Screen, TabGoesToTheNextMultipleOfEight) {
    const std::array<CursorCase, 7> cases = {{
        {"\t", 0, 8},
        {"abc\t", 0, 8},
        {"1234567\t", 0, 8},
        {"12345678\t", 0, 16},
        {"\t\t\t", 0, 24},
        {std::string(72, 'x') + "\t", 1, 0}, // the last tab stop wraps at once
        {std::string(79, 'x') + "\t", 1, 0},
    }};
    for (const CursorCase &c : cases) {
        Wired w;
        // Fills row 0 with marks, so a tab sent as a mere cursor move would leave some of them
        // showing. The 80 marks wrap by themselves, so the line end after them skips row 1 and the
        // second run fills row 2.
        w.picture(std::string(cols, '#') + "\n" + std::string(cols, '#'));
        w.picture(c.text + "\n");
        // The tab's cells are blank, over the previous picture's text.
        EXPECT_EQ(w.vt.row_text(0), c.text.substr(0, c.text.find('\t'))) << c.text;
        // The added line end goes one row below the case's own. It also resets the column, so the
        // text is written again without it to check where the tab stopped.
        EXPECT_EQ(w.screen.row(), c.row + 1) << c.text;
        w.screen.clear(playback, false);
        w.screen.write(c.text);
        w.flush();
        EXPECT_EQ(w.screen.row(), c.row) << c.text;
        EXPECT_EQ(w.screen.col(), c.col) << c.text;
        w.expect_cursor_agrees();
    }
}

struct ShownCase {
    std::string text;
    std::string row0;
    int row;
    int col;
};

TEST(Screen, BackspaceMovesBackWithoutErasingAndStopsAtColumnZero) {
    // In the first case two steps back from column 3 reach column 1, where X replaces b; c stays
    // and the cursor ends in column 2. Four steps back from column 2 stop at 0.
    const std::array<ShownCase, 5> cases = {{
        {"abc\b\bX", "aXc", 0, 2},
        {"abc\b", "abc", 0, 2},
        {"\bX", "X", 0, 1},
        {"ab\b\b\b\bX", "Xb", 0, 1},
        {std::string(cols, 'w') + "\b", std::string(cols, 'w'), 1, 0}, // not back up a row
    }};
    for (const ShownCase &c : cases) {
        Wired w;
        w.picture(c.text);
        EXPECT_EQ(w.vt.row_text(0), c.row0) << c.text;
        EXPECT_EQ(w.screen.row(), c.row) << c.text;
        EXPECT_EQ(w.screen.col(), c.col) << c.text;
        w.expect_cursor_agrees();
    }
}

TEST(Screen, BellRings) {
    Wired w;
    // The bell takes no cell, so b follows a directly in column 1.
    w.picture("a\ab");
    EXPECT_EQ(w.vt.bells(), 1);
    EXPECT_EQ(w.vt.row_text(0), "ab");
}

bool is_control_byte(unsigned char b) {
    return b < 0x20 || b == 0x7F;
}

// Any other byte draws its glyph: no control byte, no escape, no C1 control.
TEST(Screen, NoOtherByteReachesTheTerminalAsAControl) {
    for (int b = 0; b < 256; ++b) {
        // These five act on the cursor or the bell, so control bytes in their output are expected.
        if (b == '\a' || b == '\b' || b == '\t' || b == '\n' || b == '\r') {
            continue;
        }
        Wired w;
        w.screen.clear(playback, false);
        // Sends off the escapes of the clear, so the bytes taken below come from the single
        // character alone.
        w.flush();
        w.screen.write(std::string(1, static_cast<char>(b)));
        const std::string out = take(w.screen);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Where char is signed, an uncast byte would be negative and could not equal 0xC2.
            const auto o = static_cast<unsigned char>(out[i]);
            EXPECT_FALSE(is_control_byte(o)) << "byte 0x" << std::hex << b;
            // In UTF-8 a C1 control is 0xC2 followed by 0x80 to 0x9F. A byte of that range by
            // itself proves nothing: the full block from 0xDB is E2 96 88.
            const bool c1 = o == 0xC2 && i + 1 < out.size() &&
                            static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(out[i + 1]) <= 0x9F;
            EXPECT_FALSE(c1) << "byte 0x" << std::hex << b;
        }
        w.vt.feed(out);
        EXPECT_EQ(w.vt.text(0, 0), dos::cp437::glyph(static_cast<unsigned char>(b)))
            << "byte 0x" << std::hex << b;
        // The glyph must also be one column wide, or the columns after it would shift.
        EXPECT_EQ(w.vt.cursor().col, 1) << "byte 0x" << std::hex << b;
    }
}

TEST(Screen, EscapeSequenceInTheFileIsShownNotObeyed) {
    Wired w;
    w.picture("\x1b[31mX\x1b[2J\x1b[5;5H");
    EXPECT_EQ(w.vt.row_text(0), "←[31mX←[2J←[5;5H");
    // The arrow takes column 0 and "[31m" columns 1 to 4, so X stands in column 5.
    const VTermScreenCell x = w.vt.cell(0, 5);
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&x.fg));
    EXPECT_EQ(x.fg.indexed.idx, 0); // still black
    EXPECT_EQ(w.screen.row(), 0);
    w.expect_cursor_agrees();
}

TEST(Screen, WritingTheLastColumnMovesToTheNextRowAtOnce) {
    Wired w;
    w.screen.clear(playback, false);
    w.screen.write(std::string(cols, 'A'));
    EXPECT_EQ(w.screen.row(), 1);
    EXPECT_EQ(w.screen.col(), 0);
    w.flush();
    // A terminal normally holds its cursor in the last column until the next character arrives,
    // while the PC is already on row 1. Checking before more text is written shows that the screen
    // has moved the terminal on.
    w.expect_cursor_agrees();
    // So an 80-character line and its line end leave an empty row.
    w.screen.write("\nB");
    w.screen.finish();
    w.flush();
    EXPECT_EQ(w.vt.row_text(0), std::string(cols, 'A'));
    EXPECT_EQ(w.vt.row_text(1), "");
    EXPECT_EQ(w.vt.row_text(2), "B");
    w.expect_cursor_agrees();
}

TEST(Screen, ScrollsAtTheBottomAndKeepsItsCursor) {
    Wired w;
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += "L" + std::to_string(i) + "\n";
    }
    w.picture(text);
    EXPECT_EQ(w.screen.row(), rows - 1);
    EXPECT_EQ(w.screen.col(), 0);
    w.expect_cursor_agrees();
    // Of the 30 line ends, 24 move down and six scroll, so L6 reaches the top, L29 is on row 23
    // and the cursor row is empty.
    EXPECT_EQ(w.vt.row_text(0), "L6");
    EXPECT_EQ(w.vt.row_text(rows - 2), "L29");
    EXPECT_EQ(w.vt.row_text(rows - 1), "");

    // A full last row scrolls at once too.
    w.screen.clear(playback, false);
    // 24 line ends reach the bottom row. The 80th Z wraps there and scrolls once, so the Zs end up
    // one row higher.
    w.screen.write(std::string(rows - 1, '\n') + std::string(cols, 'Z'));
    w.screen.finish();
    w.flush();
    EXPECT_EQ(w.screen.row(), rows - 1);
    EXPECT_EQ(w.screen.col(), 0);
    w.expect_cursor_agrees();
    EXPECT_EQ(w.vt.row_text(rows - 2), std::string(cols, 'Z'));
    EXPECT_EQ(w.vt.row_text(rows - 1), "");
}

TEST(Screen, FullEraseOnlyOnTheFirstClearOrNewColours) {
    // One clear and the number of full erases it may send. The count is 1 when the attribute or
    // the default pen differs from the clear before, and 0 when both repeat.
    struct Step {
        Attr a;
        bool default_pen;
        std::size_t full_erases;
    };
    const std::array<Step, 7> steps = {{
        {0x07, true, 1}, // the first clear: the screen holds what was there before
        {0x07, true, 0},
        {playback, false, 1},
        {playback, false, 0},
        {playback, false, 0},
        {banner, false, 1},
        {banner, false, 0},
    }};
    Wired w;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        w.screen.clear(steps[i].a, steps[i].default_pen);
        w.screen.write("line\n");
        // Taken with the picture still open, so from the second step on it also holds whatever the
        // clear sent to end the one before. Even so, there must be one cursor home.
        const std::string out = take(w.screen);
        EXPECT_EQ(count(out, esc_2j), steps[i].full_erases) << "clear " << i;
        EXPECT_EQ(count(out, esc_home), 1U) << "clear " << i;
        w.vt.feed(out);
    }
    w.screen.finish();
    w.flush();
    EXPECT_EQ(w.vt.row_text(0), "line");
    EXPECT_EQ(w.vt.row_text(1), "");
}

TEST(Screen, FinishErasesBelowAndEndsTheUpdate) {
    Wired w;
    w.picture("first\nsecond\nthird\n");
    w.screen.clear(playback, false);
    w.screen.write("x\n");
    const std::string before_finish = take(w.screen);
    // The picture before was finished, so the clear has nothing to close and the update starts at
    // the first byte.
    EXPECT_EQ(before_finish.find(begin_update), 0U);
    EXPECT_EQ(count(before_finish, end_update), 0U);
    w.screen.finish();
    const std::string finished = take(w.screen);
    EXPECT_NE(finished.find(esc_erase_below), std::string::npos);
    // Guards the subtraction below: with a shorter string it would wrap round and substr would
    // throw.
    ASSERT_GE(finished.size(), end_update.size());
    EXPECT_EQ(finished.substr(finished.size() - end_update.size()), end_update);
    EXPECT_FALSE(w.screen.drawing());
    // With no picture open, a second finish must send nothing, not another end of update.
    w.screen.finish();
    EXPECT_EQ(take(w.screen), "");
    w.vt.feed(before_finish + finished);
    // "x" is shorter than "first", so the rest of row 0 has to be erased as well as the rows below
    // it.
    EXPECT_EQ(w.vt.row_text(0), "x");
    EXPECT_EQ(w.vt.row_text(1), "");
    EXPECT_EQ(w.vt.row_text(2), "");
}

// A clear while a picture is still open ends that picture first, so the
// synchronized updates never nest.
TEST(Screen, UpdatesAlternate) {
    Wired w;
    std::string all;
    for (int i = 0; i < 5; ++i) {
        // Three clears in one colour and two in another, so an open picture is ended both by a
        // repeated clear and by one that changes colours.
        w.screen.clear(i < 3 ? playback : banner, false);
        w.screen.write("p\n");
        all += take(w.screen);
    }
    w.screen.finish();
    all += take(w.screen);
    bool open = false;
    for (std::size_t at = all.find("\x1b[?2026"); at != std::string::npos;
         at = all.find("\x1b[?2026", at + 1)) {
        // The shared prefix is seven bytes long, so the byte after it tells begin (h) from end
        // (l). A begin is right only while closed and an end only while open.
        const bool begins = all[at + 7] == 'h';
        EXPECT_NE(begins, open) << "at byte " << at;
        open = begins;
    }
    EXPECT_FALSE(open);
    EXPECT_EQ(count(all, begin_update), 5U);
}

std::string picture_text(int seed, int lines, int width) {
    // Code page 437 shading and blocks (two or three UTF-8 bytes each) and
    // letters, different for every picture.
    const std::string_view pattern = "\xB0\xB1\xB2\xDB .oO@\xDC\xDF";
    std::string text;
    for (int l = 0; l < lines; ++l) {
        for (int c = 0; c < width; ++c) {
            // The 11 pattern bytes all differ and the next seed shifts them by 7, so each cell
            // changes between neighbouring pictures and none can be left out of the output.
            text += pattern[static_cast<std::size_t>(seed * 7 + l * 3 + c) % pattern.size()];
        }
        text += '\n';
    }
    return text;
}

std::size_t utf8_size(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        // Counts a line end as one byte; the carriage return sent with it comes out of the
        // allowance per line.
        n += c == '\n' ? 1 : dos::cp437::glyph(static_cast<unsigned char>(c)).size();
    }
    return n;
}

TEST(Screen, TypicalPictureCostsLittleMoreThanItsText) {
    // 24 lines of 79 columns neither scroll nor wrap, so the limit covers plain text: 24 * 8 + 32
    // = 224 bytes beyond the glyphs.
    constexpr int lines = 24;
    constexpr int width = 79;
    constexpr std::size_t per_line = 8;
    constexpr std::size_t per_picture = 32;
    Wired w;
    // Not measured, since the first clear carries a full erase that later ones in the same colours
    // do not.
    w.picture(picture_text(0, lines, width));
    for (int seed = 1; seed < 4; ++seed) {
        const std::string text = picture_text(seed, lines, width);
        w.screen.clear(playback, false);
        w.screen.write(text);
        w.screen.finish();
        const std::string out = take(w.screen);
        EXPECT_LE(out.size(), utf8_size(text) + per_line * lines + per_picture) << seed;
        w.vt.feed(out);
        PcScreen pc(rows, cols);
        pc.clear(playback, false);
        pc.write(text);
        expect_same_screen(w.vt, pc, rows, cols, "picture " + std::to_string(seed));
    }
}

// Pictures of every kind, one after another, against the PC's screen: long
// lines, wrapping, scrolling, tabs, going back with BS and CR, colour
// changes, pictures shorter than the one before.
TEST(Screen, RandomPicturesShowWhatThePcShows) {
    // A fixed seed with plain modulo gives the same pictures with any standard library; the
    // results of its distributions may differ. pick() needs n above 0 and returns 0 to n - 1.
    std::mt19937 rng(20240601);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto random_byte = [&]() -> char {
        switch (pick(20)) {
        case 0:
            return '\n';
        case 1:
            return '\t';
        case 2:
            return '\b';
        case 3:
            return '\r';
        case 4:
            // Any byte at all, ESC and the bell included; three quarters of the bytes are letters
            // from the default case.
            return static_cast<char>(pick(256));
        default:
            return static_cast<char>('a' + pick(26));
        }
    };
    // Both live through all 300 pictures, so anything left over from an earlier one shows as a
    // mismatch.
    Wired w;
    PcScreen pc(rows, cols);
    for (int picture = 0; picture < 300; ++picture) {
        // One picture in ten is in the banner colours and one in the default pen, which makes full
        // erases and cheap clears follow each other in varying order.
        const int kind = pick(10);
        const Attr a = kind == 0 ? banner : playback;
        const bool default_pen = kind == 1;
        w.screen.clear(a, default_pen);
        pc.clear(a, default_pen);
        // May be 0, which gives a picture that is cleared and finished with no text.
        const int pieces = pick(40);
        for (int p = 0; p < pieces; ++p) {
            std::string piece;
            const int len = pick(4) == 0 ? pick(200) : pick(30);
            for (int i = 0; i < len; ++i) {
                piece += random_byte();
            }
            // Runs of up to 11 backspaces test going back over text and stopping at column 0.
            if (pick(6) == 0) {
                piece += std::string(static_cast<std::size_t>(pick(12)), '\b');
            }
            w.screen.write(piece);
            pc.write(piece);
            // Compares the screen's own position with the model's after each piece, before
            // anything is sent, so a drift is reported near the text that caused it.
            EXPECT_EQ(w.screen.row(), pc.row()) << "picture " << picture;
            EXPECT_EQ(w.screen.col(), pc.col()) << "picture " << picture;
        }
        w.screen.finish();
        w.flush();
        expect_same_screen(w.vt, pc, rows, cols, "picture " + std::to_string(picture));
        // The next picture would be drawn over a wrong one and report the same fault again.
        if (HasFailure()) {
            return;
        }
    }
}

TEST(Screen, DefaultPenDrawsInTheTerminalsColours) {
    Wired w;
    w.picture("x", 0x07, true);
    // Two of the three cells hold no text, so the erase must have used the default colours too.
    for (const VTermPos p : {VTermPos{0, 0}, VTermPos{0, 1}, VTermPos{rows - 1, cols - 1}}) {
        const VTermScreenCell c = w.vt.cell(p.row, p.col);
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
    }
}

TEST(Screen, TruecolorPictureIsLightGreyEverywhere) {
    Wired w(Palette::truecolor);
    w.picture("grey\n");
    // Column 10 and the last cell lie outside the text and get their background from the erase.
    // The ASSERT comes first because the rgb members are valid only for an RGB colour.
    for (const VTermPos p : {VTermPos{0, 0}, VTermPos{0, 10}, VTermPos{rows - 1, cols - 1}}) {
        const VTermScreenCell c = w.vt.cell(p.row, p.col);
        ASSERT_TRUE(VTERM_COLOR_IS_RGB(&c.bg));
        EXPECT_EQ(c.bg.rgb.red, 0xAA);
        EXPECT_EQ(c.bg.rgb.green, 0xAA);
        EXPECT_EQ(c.bg.rgb.blue, 0xAA);
    }
}

// After the terminal was used by someone else, the pen is set again before
// the next text.
TEST(Screen, ForgottenPenIsSetAgain) {
    Wired w;
    w.screen.clear(playback, false);
    w.flush();
    w.screen.forget_pen();
    // This emulator has not seen the colours set by the clear, so x gets background 7 only if the
    // write sends the pen again.
    kaflo_test::Emulator fresh(rows, cols);
    w.screen.write("x");
    fresh.feed(take(w.screen));
    const VTermScreenCell c = fresh.cell(0, 0);
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.bg));
    EXPECT_EQ(c.bg.indexed.idx, 7);
}

TEST(Screen, NewSizeTakesEffectAtTheNextClear) {
    Wired w;
    w.screen.clear(playback, false);
    // The picture in progress keeps 80 columns: 50 characters stay on row 0, where 40 columns
    // would have put the cursor at row 1, column 10. After the next clear they do. The emulator
    // keeps its old size, so it is not consulted here.
    w.screen.resize(dos::ScreenSize{40, 10});
    w.screen.write(std::string(50, 'x'));
    EXPECT_EQ(w.screen.row(), 0);
    EXPECT_EQ(w.screen.col(), 50);
    w.screen.finish();
    w.screen.clear(playback, false);
    EXPECT_EQ(w.screen.size().cols, 40);
    EXPECT_EQ(w.screen.size().rows, 10);
    w.screen.write(std::string(50, 'x'));
    EXPECT_EQ(w.screen.row(), 1);
    EXPECT_EQ(w.screen.col(), 10);
}

TEST(PlainScreen, TextAloneWithLfLineEnds) {
    Screen s(Screen::Target::plain, Palette::ansi16, dos::ScreenSize{cols, rows});
    s.clear(playback, false);
    // In plain output a clear has no text to show for itself, and neither has the later finish or
    // the change of colours.
    EXPECT_EQ(take(s), "");
    s.write("a\x1b[31m\x82\xDB\x01\x7F\n");
    EXPECT_EQ(take(s), "a←[31mé█☺⌂\n");
    s.finish();
    s.clear(banner, false);
    EXPECT_EQ(take(s), "");
}

TEST(PlainScreen, NoEscapeOrCarriageReturnEver) {
    Screen s(Screen::Target::plain, Palette::truecolor, dos::ScreenSize{cols, rows});
    std::string every_byte;
    for (int b = 0; b < 256; ++b) {
        every_byte += static_cast<char>(b);
    }
    std::string out;
    for (int picture = 0; picture < 4; ++picture) {
        // Alternates the colours and ends with the default pen, the changes that would call for
        // escapes on a terminal.
        s.clear(picture % 2 == 0 ? playback : banner, picture == 3);
        s.write(every_byte);
        s.write(std::string(200, 'x') + "\n");
        s.finish();
        out += take(s);
    }
    s.forget_pen();
    s.write("end\n");
    out += take(s);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    // Two line ends in each of four pictures, one of them from every_byte, and one after "end"
    // make 9. The 200 characters are wider than the screen, yet the wrap adds none.
    EXPECT_EQ(count(out, "\n"), 9U); // the file's own line ends, nothing added
}

} // namespace
