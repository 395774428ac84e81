// The PC text screen in memory: its rules for text written at the cursor,
// checked case by case and against a plain byte-by-byte model of the PC.
#include "pc/text_screen.h"
#include "screen_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using pc::Cell;
using pc::ScreenSize;
using pc::TextScreen;
using pc::attr::Attr;

constexpr Attr playback = 0x70;
// Tests that write TextScreen s without a size rely on the default being these 80 columns and 25
// rows: they wrap at cols and loop down to rows.
constexpr int cols = 80;
constexpr int rows = 25;

// One text written on a cleared screen, with the rows it must leave and the cursor position (row,
// col) after it.
struct Case {
    const char *name;
    std::string text;
    std::vector<std::string> rows; // from the top; the rest blank
    int row;
    int col;
};

std::string x(int n, char c = 'x') {
    return std::string(static_cast<std::size_t>(n), c);
}

TEST(TextScreen, RulesOfThePc) {
    // The tab cases in numbers: in "a\tb" the tab fills columns 1 to 7, b lands in column 8 and
    // the cursor stops at 9. After 76 characters the tab fills 76 to 79 and wraps at once, so X is
    // in column 0 of row 1 and the cursor in column 1.
    const std::vector<Case> cases = {
        {"line end is CR LF", "ab\ncd\n", {"ab", "cd"}, 2, 0},
        {"CR goes back, overwrites", "abcd\rXY", {"XYcd"}, 0, 2},
        {"BS goes back without erasing", "abc\b\bX", {"aXc"}, 0, 2},
        {"BS stops at column 0", "\b\bX", {"X"}, 0, 1},
        {"BS never goes up a row", x(cols) + "\b", {x(cols)}, 1, 0},
        {"tab to the next multiple of 8", "a\tb", {"a       b"}, 0, 9},
        {"tab at a stop moves a whole stop", x(8) + "\tb", {x(8) + x(8, ' ') + "b"}, 0, 17},
        {"last tab stop wraps at once", x(76) + "\tX", {x(76), "X"}, 1, 1},
        {"the last column wraps at once", x(cols), {x(cols)}, 1, 0},
        {"so an 80-column line leaves an empty row", x(cols) + "\nB", {x(cols), "", "B"}, 2, 1},
        {"a long line goes on below", x(85, 'w'), {x(cols, 'w'), "wwwww"}, 1, 5},
        {"BEL moves nothing", "a\ab", {"ab"}, 0, 2},
        {"control bytes are glyphs", "\x01\x1b[2J\x7f", {"\x01\x1b[2J\x7f"}, 0, 6},
    };
    for (const Case &c : cases) {
        TextScreen s;
        s.clear(playback, false);
        s.write(c.text);
        // All 25 rows are compared, with an empty string for those the case does not list, so text
        // that strays to a lower row is found too.
        for (int r = 0; r < rows; ++r) {
            const std::string want = r < static_cast<int>(c.rows.size()) ? c.rows[r] : "";
            EXPECT_EQ(row_text(s, r), want) << c.name << ", row " << r;
        }
        EXPECT_EQ(s.row(), c.row) << c.name;
        EXPECT_EQ(s.col(), c.col) << c.name;
    }
}

TEST(TextScreen, ScrollsAtTheBottomRowWithABlankRowInTheCursorsAttribute) {
    TextScreen s;
    s.clear(playback, false);
    std::string text;
    // Thirty line ends would take the cursor to row 30, but the last row is 24, so the screen
    // scrolls 6 times. L6 is then on top, L29 in row 23, and row 24 is the fresh blank one.
    for (int i = 0; i < 30; ++i) {
        text += "L" + std::to_string(i) + "\n";
    }
    s.write(text);
    EXPECT_EQ(row_text(s, 0), "L6");
    EXPECT_EQ(row_text(s, rows - 2), "L29");
    EXPECT_EQ(row_text(s, rows - 1), "");
    EXPECT_EQ(s.row(), rows - 1);
    for (const Cell &c : s.row_cells(rows - 1)) {
        EXPECT_EQ(c.a, playback);
        EXPECT_EQ(c.flags, 0);
    }
    // A full bottom row scrolls at once too.
    s.clear(playback, false);
    // The 24 line ends bring the cursor to the bottom row without a scroll. The 80th Z then wraps,
    // and that wrap scrolls, so the Zs end up one row higher with no line end written.
    s.write(x(rows - 1, '\n') + x(cols, 'Z'));
    EXPECT_EQ(row_text(s, rows - 2), x(cols, 'Z'));
    EXPECT_EQ(s.row(), rows - 1);
    EXPECT_EQ(s.col(), 0);
}

TEST(TextScreen, TextKeepsTheCellsAttributeAndBellsAreCounted) {
    TextScreen s;
    s.clear(0x07, true);
    s.write("a\a\a");
    EXPECT_EQ(s.at(0, 0).a, 0x07);
    EXPECT_EQ(s.at(0, 0).flags, Cell::terminal_colours);
    EXPECT_EQ(s.take_bells(), 2);
    EXPECT_EQ(s.take_bells(), 0);
    s.put_unicode(U'\u00e9');
    EXPECT_EQ(s.at(0, 1).ch, U'\u00e9');
    EXPECT_EQ(s.at(0, 1).flags, Cell::terminal_colours | Cell::unicode);
    s.write("\rb");
    EXPECT_EQ(s.at(0, 0).flags, Cell::terminal_colours);
}

TEST(TextScreen, ModeFollowsTheTerminalWithinBounds) {
    struct SizeCase {
        ScreenSize terminal;
        ScreenSize mode;
    };
    // Columns and rows are bounded separately, at least 80 by 25 and at most max_size. A terminal
    // of 100 by 10 therefore gets 100 by 25: its width is kept and only its height is raised.
    const std::vector<SizeCase> cases = {
        {{80, 25}, {80, 25}},     {{40, 12}, {80, 25}}, {{132, 43}, {132, 43}},
        {{100, 10}, {100, 25}},   {{0, 0}, {80, 25}},   {{65535, 65535}, TextScreen::max_size},
        {{300, 120}, {300, 120}},
    };
    for (const SizeCase &c : cases) {
        EXPECT_EQ(TextScreen::mode_for(c.terminal), c.mode)
            << c.terminal.cols << "x" << c.terminal.rows;
    }
    EXPECT_GE(TextScreen::max_size.cols, 300);
    EXPECT_GE(TextScreen::max_size.rows, 120);
}

TEST(TextScreen, NewSizeKeepsTheTopLeftAndTheCursorInside) {
    TextScreen s;
    s.clear(playback, false);
    s.write(x(rows - 1, '\n') + "bottom");
    s.write("\n" + x(3, '\n') + "top after scroll"); // rows in the ring moved
    s.set_size({100, 30});
    EXPECT_EQ(s.size(), (ScreenSize{100, 30}));
    EXPECT_EQ(row_text(s, rows - 1), "top after scroll");
    EXPECT_EQ(s.at(29, 99), s.blank_cell());
    s.set_size({10, 5});
    EXPECT_EQ(s.row(), 4);
    EXPECT_EQ(s.col(), 9);
    s.write("ab"); // the a fills the last column of the bottom row: a scroll
    EXPECT_EQ(row_text(s, 3), x(9, ' ') + "a");
    EXPECT_EQ(row_text(s, 4), "b");
    EXPECT_EQ(s.col(), 1);
}

// A byte-by-byte model of the PC's screen, to compare the fast paths with:
// each cell's character and attribute.
class PcModel {
  public:
    PcModel(int c, int r)
        : c_(c), r_(r), cells_(static_cast<std::size_t>(c * r), ' '),
          attrs_(cells_.size(), playback) {}
    void write(std::string_view text) {
        for (const char ch : text) {
            switch (ch) {
            case '\n':
                col_ = 0;
                down();
                break;
            case '\r':
                col_ = 0;
                break;
            case '\b':
                col_ = std::max(col_ - 1, 0);
                break;
            case '\a':
                break;
            case '\t':
                do {
                    put(' ');
                } while (col_ % 8 != 0);
                break;
            default:
                put(ch);
            }
        }
    }
    [[nodiscard]] char at(int r, int c) const {
        return cells_[static_cast<std::size_t>(r * c_ + c)];
    }
    [[nodiscard]] Attr attr_at(int r, int c) const {
        return attrs_[static_cast<std::size_t>(r * c_ + c)];
    }
    void clear(Attr a = playback) {
        std::fill(cells_.begin(), cells_.end(), ' ');
        std::fill(attrs_.begin(), attrs_.end(), a);
        row_ = 0;
        col_ = 0;
    }
    int row_ = 0;
    int col_ = 0;

  private:
    void put(char ch) {
        cells_[static_cast<std::size_t>(row_ * c_ + col_)] = ch;
        if (++col_ == c_) {
            col_ = 0;
            down();
        }
    }
    void down() {
        if (row_ + 1 < r_) {
            ++row_;
            return;
        }
        // The new bottom row is blank in the attribute under the cursor.
        const Attr under = attr_at(row_, col_);
        cells_.erase(cells_.begin(), cells_.begin() + c_);
        cells_.resize(static_cast<std::size_t>(c_ * r_), ' ');
        attrs_.erase(attrs_.begin(), attrs_.begin() + c_);
        attrs_.resize(static_cast<std::size_t>(c_ * r_), under);
    }
    int c_;
    int r_;
    std::string cells_;
    std::vector<Attr> attrs_;
};

TEST(TextScreen, RandomTextAgreesWithAByteByByteModel) {
    // A fixed seed makes every run draw the same texts, so a failing round can be repeated.
    std::mt19937 rng(20261222);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::string specials = "\n\r\b\t\a";
    for (int round = 0; round < 200; ++round) {
        // About a third of the widths and a third of the heights are odd ones, down to a single
        // column or row, where each character wraps or each line end scrolls.
        const ScreenSize size{pick(3) == 0 ? 1 + pick(100) : cols,
                              pick(3) == 0 ? 1 + pick(40) : rows};
        TextScreen s(size);
        s.clear(playback, false);
        PcModel pc(size.cols, size.rows);
        std::string text;
        const int len = pick(3000);
        for (int i = 0; i < len; ++i) {
            // One character in twelve is a control the screen acts on, one is any byte value, and
            // the rest are letters, so long plain runs and interruptions both occur.
            const int k = pick(12);
            text += k == 0 ? specials[static_cast<std::size_t>(pick(5))]
                           : static_cast<char>(k == 1 ? pick(256) : 'a' + pick(26));
            if (text.back() == '\0') {
                text.back() = ' ';
            }
        }
        // In pieces of every length, as the reads come.
        for (std::size_t at = 0; at < text.size();) {
            // Pieces of 1 to 120 bytes end anywhere in a line, so the cursor has to carry over
            // from one write to the next. The minimum keeps the last piece within the text.
            const std::size_t n =
                std::min(text.size() - at, static_cast<std::size_t>(1 + pick(120)));
            s.write(std::string_view(text).substr(at, n));
            pc.write(std::string_view(text).substr(at, n));
            at += n;
        }
        ASSERT_EQ(s.row(), pc.row_) << "round " << round;
        ASSERT_EQ(s.col(), pc.col_) << "round " << round;
        for (int r = 0; r < size.rows; ++r) {
            for (int c = 0; c < size.cols; ++c) {
                // The cast matters for bytes from 0x80 up: where char is signed they would be
                // negative and not equal the cell's code.
                ASSERT_EQ(s.at(r, c).ch, static_cast<unsigned char>(pc.at(r, c)))
                    << "round " << round << " cell " << r << "," << c;
            }
        }
    }
}

// Pictures of the animation kind, a clear then lines, most often the same
// lines again, each line in one write or in several (as reads of at most 99
// characters bring a longer one): the screen agrees with the model after
// every picture, and a reader that looks only at the rows whose version
// moved since its last look (as every view does), now and then between the
// pieces of a line, still holds every row as the screen has it.
TEST(TextScreen, ClearsAndTheSameLinesAgainKeepTheRowVersionsTrue) {
    std::mt19937 rng(20261223);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Neighbours in the list are the lines a row changes between: some the
    // start of the next.
    const std::vector<std::string> lines = {"the same line",    "the same line but longer",
                                            x(79, '#'),         x(80, '#'),
                                            x(85, '+'),         "two\tcolumns",
                                            "back\rover",       "",
                                            "\xDB\xDB  blocks", x(20, ' '),
                                            x(150, '='),        x(150, '=') + "!",
                                            x(250, '-'),        x(98, 'a') + "\bb"};
    const int wide_cols[] = {cols, 200, 400};
    for (int round = 0; round < 60; ++round) {
        const ScreenSize size{pick(2) == 0 ? wide_cols[pick(3)] : 1 + pick(100),
                              pick(2) == 0 ? rows : 1 + pick(30)};
        TextScreen s(size);
        PcModel pc(size.cols, size.rows);
        std::vector<std::vector<Cell>> seen(static_cast<std::size_t>(size.rows));
        std::uint64_t seen_version = 0;
        // A look takes the rows whose version moved; then it must hold all.
        const auto look = [&] {
            for (int r = 0; r < size.rows; ++r) {
                const std::span<const Cell> now = s.row_cells(r);
                std::vector<Cell> &held = seen[static_cast<std::size_t>(r)];
                if (s.row_version(r) > seen_version) {
                    held.assign(now.begin(), now.end());
                }
                if (!std::equal(now.begin(), now.end(), held.begin(), held.end())) {
                    return testing::AssertionFailure()
                           << "row " << r << " passed over, yet changed";
                }
            }
            seen_version = s.version();
            return testing::AssertionSuccess();
        };
        ASSERT_TRUE(look());
        for (int picture = 0; picture < 60; ++picture) {
            // Now and then in another attribute: the same text again is then
            // not as it was.
            const Attr a = pick(8) == 0 ? Attr{0x1E} : playback;
            s.clear(a, false);
            pc.clear(a);
            const int height = pick(size.rows + 2);
            const int variant = pick(4);
            for (int i = 0; i < height; ++i) {
                const std::string &line = lines[static_cast<std::size_t>(
                    (i + (variant == 0 ? pick(3) : 0)) % static_cast<int>(lines.size()))];
                const std::string text = line + "\n";
                pc.write(text);
                for (std::size_t at = 0; at < text.size();) {
                    const std::size_t n =
                        pick(2) == 0 ? text.size() - at
                                     : std::min<std::size_t>(text.size() - at, 1 + pick(99));
                    s.write(std::string_view(text).substr(at, n));
                    at += n;
                    if (pick(40) == 0) {
                        ASSERT_TRUE(look()) << "round " << round << " picture " << picture;
                    }
                }
            }
            if (pick(3) != 0) {
                ASSERT_TRUE(look()) << "round " << round << " picture " << picture;
            }
            for (int r = 0; r < size.rows; ++r) {
                const std::span<const Cell> now = s.row_cells(r);
                for (int c = 0; c < size.cols; ++c) {
                    ASSERT_EQ(now[static_cast<std::size_t>(c)].ch,
                              static_cast<unsigned char>(pc.at(r, c)))
                        << "round " << round << " picture " << picture << " cell " << r << "," << c;
                    ASSERT_EQ(now[static_cast<std::size_t>(c)].a, pc.attr_at(r, c))
                        << "round " << round << " picture " << picture << " cell " << r << "," << c;
                }
            }
        }
    }
}

} // namespace

namespace {

// A row written again after a clear, in however many writes, the same as
// before: its version stays, so no view looks at it again; any piece that
// differs, or a rest of the row that was not blank, moves it.
TEST(TextScreen, ARowWrittenAgainInPiecesKeepsItsVersionWhenTheSame) {
    struct PiecesCase {
        const char *name;
        int cols;
        std::vector<std::string> first;  // the writes of the first picture
        std::vector<std::string> second; // of the second
        std::vector<int> changed;        // rows whose version moved
    };
    const std::string long_line = x(150, 'L');
    const std::vector<PiecesCase> cases = {
        {"one write", 80, {"same\n"}, {"same\n"}, {}},
        {"the same in two reads",
         200,
         {long_line.substr(0, 99), long_line.substr(99) + "\n"},
         {long_line.substr(0, 99), long_line.substr(99) + "\n"},
         {}},
        {"the same in other pieces",
         200,
         {long_line + "\n"},
         {long_line.substr(0, 40), long_line.substr(40, 60), long_line.substr(100) + "\n"},
         {}},
        {"a line that wraps at the last column", 80, {x(80, 'w') + "\n"}, {x(80, 'w') + "\n"}, {}},
        {"a line that wraps onto the next row", 80, {x(100, 'w') + "\n"}, {x(99, 'w'), "w\n"}, {}},
        {"the second piece differs",
         200,
         {long_line + "\n"},
         {long_line.substr(0, 99), x(51, 'M') + "\n"},
         {0}},
        {"the first piece differs",
         200,
         {long_line + "\n"},
         {x(99, 'M'), long_line.substr(99) + "\n"},
         {0}},
        {"shorter: the rest was not blank",
         200,
         {long_line + "\n"},
         {long_line.substr(0, 99) + "\n"},
         {0}},
        {"longer", 200, {long_line.substr(0, 99) + "\n"}, {long_line + "\n"}, {0}},
        {"the wrapped part differs", 80, {x(100, 'w') + "\n"}, {x(99, 'w'), "W\n"}, {1}},
        {"a carriage return back over it",
         200,
         {long_line + "\n"},
         {long_line.substr(0, 99), "\r" + long_line + "\n"},
         {0}},
    };
    for (const PiecesCase &c : cases) {
        TextScreen s({c.cols, rows});
        s.clear(playback, false);
        for (const std::string &piece : c.first) {
            s.write(piece);
        }
        const std::uint64_t before = s.version();
        s.clear(playback, false);
        for (const std::string &piece : c.second) {
            s.write(piece);
        }
        std::vector<int> changed;
        for (int r = 0; r < rows; ++r) {
            if (s.row_version(r) > before) {
                changed.push_back(r);
            }
        }
        EXPECT_EQ(changed, c.changed) << c.name;
    }
}

// The cell's layout as the constants say, whatever the compiler: the
// stores and scans that take cells as words rely on it.
TEST(TextScreen, TheCellsLayoutIsItsConstants) {
    EXPECT_EQ((Cell{0x1FFFFF, 0, 0}.bits()), pc::cell_char_bits);
    EXPECT_EQ((Cell{0, 0xFF, 0}.bits()), pc::cell_attr_bits);
    EXPECT_EQ((Cell{0, 0, Cell::unicode}.bits()), pc::cell_flag_bits(Cell::unicode));
    EXPECT_EQ((Cell{0, 0, Cell::terminal_colours}.bits()),
              pc::cell_flag_bits(Cell::terminal_colours));
    EXPECT_EQ((Cell{'A', 0x70, 0}.bits()), ('A' | (0x70U << pc::cell_attr_shift)));
}

// A cell's pen is its attribute and whether it is in the terminal's own
// colours; its character and the unicode flag are not part of it.
TEST(TextScreen, TwoCellsHaveTheSamePenByTheirAttributeAndColoursAlone) {
    const Cell base{'A', 0x1E, 0};
    EXPECT_TRUE(pc::same_pen(base, Cell{'A', 0x1E, 0}));
    EXPECT_TRUE(pc::same_pen(base, Cell{' ', 0x1E, 0}));
    EXPECT_TRUE(pc::same_pen(base, Cell{0x263A, 0x1E, Cell::unicode}));
    EXPECT_FALSE(pc::same_pen(base, Cell{'A', 0x1F, 0}));
    EXPECT_FALSE(pc::same_pen(base, Cell{'A', 0x9E, 0}));
    EXPECT_FALSE(pc::same_pen(base, Cell{'A', 0x1E, Cell::terminal_colours}));
}

} // namespace
