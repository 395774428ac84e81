// Rendering: the program does not erase the whole screen for every picture,
// yet every picture must look exactly as if it had been drawn on a freshly
// cleared screen, and no picture may be pushed into the scrollback.
//
// The reference for a picture is a second emulator that gets a full clear in
// the playback colours and then the picture's text with CR LF line ends.
#include "harness.h"

#include <csignal>

namespace kaflo_test {
namespace {

constexpr std::string_view playback_pen_16 = "\x1b[0;30;47m";

Grid fresh_clear_and_print(std::string_view text, std::string_view pen = playback_pen_16,
                           int rows = screen_rows, int cols = screen_cols) {
    Emulator ref(rows, cols);
    std::string bytes(pen);
    bytes += "\x1b[H\x1b[2J";
    for (const char c : text) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    ref.feed(bytes);
    return ref.grid();
}

struct Played {
    std::vector<Grid> pictures;
    std::vector<std::string> scrollback;
};

// Plays the file to its end and returns the playback pictures.
Played play(std::string_view bytes, const std::string &height, const std::string &rate = "1000") {
    TempDir dir;
    Kaflo k({dir.file("anim.txt", bytes), height, rate});
    EXPECT_TRUE(k.wait_key_wait());
    k.type(" ");
    EXPECT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_TRUE(k.screen().cursor_visible());
    return {playback_pictures(k), k.screen().scrollback()};
}

void expect_no_scrollback(const Played &p) {
    EXPECT_TRUE(p.scrollback.empty())
        << p.scrollback.size() << " line(s) in the scrollback, the first: " << p.scrollback.front();
}

void expect_fresh(const std::vector<Grid> &shown, const std::vector<std::string> &texts) {
    ASSERT_EQ(shown.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string diff = first_difference(shown[i], fresh_clear_and_print(texts[i]));
        EXPECT_TRUE(diff.empty()) << "picture " << i + 1 << ": " << diff;
    }
}

std::string line(int length, char c) {
    return std::string(static_cast<std::size_t>(length), c);
}

// Pictures of up to 24 lines never scroll, so after many of them nothing of
// theirs is in the scrollback; and each looks like a fresh clear and print,
// whatever the picture before it held. The pause of 0 lets the pictures go
// out together, which must not change what each one shows.
TEST(Render, ManyPicturesLeaveNoScrollbackAndNoLeftovers) {
    constexpr int pictures = 50;
    constexpr int height = 24;
    std::string file;
    std::vector<std::string> texts;
    for (int p = 0; p < pictures; ++p) {
        std::string text;
        // Lines of every length below the width, and fewer lines in some
        // pictures (empty lines), so each picture leaves different cells.
        for (int l = 0; l < height; ++l) {
            const int length = (p * 37 + l * 11) % 79;
            const bool empty = (p + l) % 5 == 0;
            text += (empty ? std::string() : line(length, static_cast<char>('a' + (p + l) % 26))) +
                    "\n";
        }
        file += text;
        texts.push_back(text);
    }
    texts.emplace_back(); // the empty picture at the end of the file
    for (const char *rate : {"1000", "2000"}) {
        SCOPED_TRACE(std::string("rate ") + rate);
        const Played p = play(file, std::to_string(height), rate);
        expect_fresh(p.pictures, texts);
        expect_no_scrollback(p);
    }
}

struct FreshCase {
    const char *name;
    std::string height;
    std::vector<std::string> pictures; // the text of each, all lines ended
};

class LikeAFreshScreen : public testing::TestWithParam<FreshCase> {};

TEST_P(LikeAFreshScreen, EveryPicture) {
    std::string file;
    std::vector<std::string> texts = GetParam().pictures;
    for (const std::string &t : texts) {
        file += t;
    }
    texts.emplace_back(); // the empty picture at the end of the file
    const Played p = play(file, GetParam().height);
    expect_fresh(p.pictures, texts);
    expect_no_scrollback(p);
}

std::string numbered_lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        s += "L" + std::to_string(i) + "\n";
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, LikeAFreshScreen,
    testing::Values(
        // A line longer than the width goes on in the next row.
        FreshCase{"WrapsAtTheRightEdge",
                  "2",
                  {line(85, 'w') + "\nafter\n", line(20, 'x') + "\n" + line(79, 'y') + "\n"}},
        FreshCase{
            "ShorterAfterLonger",
            "3",
            {line(70, 'x') + "\n" + line(70, 'y') + "\n" + line(70, 'z') + "\n", "ab\n\nc\n"}},
        FreshCase{"TabsAfterText",
                  "3",
                  {line(60, 'q') + "\n" + line(60, 'q') + "\n" + line(60, 'q') + "\n",
                   "\ta\tb\n1\t22\t333\t4444\n12345678\t|\n"}},
        // The 25th line end scrolls the PC's screen; the new bottom row is
        // blank and grey. The terminal only shows the result: nothing goes
        // into its scrollback.
        FreshCase{"TwentyFiveLinesScroll", "25", {numbered_lines(25), numbered_lines(25)}}),
    [](const testing::TestParamInfo<FreshCase> &info) { return std::string(info.param.name); });

// The PC moves to the next row as soon as the last column is written, so a
// line that fills the row exactly leaves an empty row before the next line;
// a terminal that holds the cursor at the edge would not. The rows are
// spelled out here.
struct EdgeCase {
    const char *name;
    std::string bytes;
    std::string height;
    std::vector<std::string> rows; // of the first picture; the rest blank
};

class RightEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(RightEdge, FirstPictureRows) {
    TempDir dir;
    Kaflo k({dir.file("anim.txt", GetParam().bytes), GetParam().height, "1000"});
    ASSERT_TRUE(k.wait_key_wait());
    k.type(" ");
    ASSERT_TRUE(k.wait_exit());
    const std::vector<Grid> shown = playback_pictures(k);
    ASSERT_FALSE(shown.empty());
    const Grid &g = shown.front();
    for (int row = 0; row < g.rows; ++row) {
        const auto r = static_cast<std::size_t>(row);
        EXPECT_EQ(g.row_text(row), r < GetParam().rows.size() ? GetParam().rows[r] : "")
            << "row " << row + 1 << "\n"
            << g.dump();
    }
    EXPECT_TRUE(g.all_in(black16, grey16)) << g.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RightEdge,
    testing::Values(
        EdgeCase{"ExactlyEighty", line(80, 'e') + "\nnext\n", "2", {line(80, 'e'), "", "next"}},
        EdgeCase{"EightyWithoutLineEnd", line(80, 'e') + "next\n", "1", {line(80, 'e'), "next"}},
        // A tab that reaches the last column moves on to the next row too.
        EdgeCase{"TabToTheEdge", line(76, 't') + "\tX\nnext\n", "2", {line(76, 't'), "X", "next"}},
        EdgeCase{"ExactlyEightyAfterShort",
                 "ab\n" + line(80, 'f') + "\nz\n",
                 "3",
                 {"ab", line(80, 'f'), "", "z"}}),
    [](const testing::TestParamInfo<EdgeCase> &info) { return std::string(info.param.name); });

// After a picture whose rows were wider than the next one's, shorter rows
// and rows past the wrap leave nothing behind, also at the right edge.
TEST(Render, FullRowsThenShortPicture) {
    const std::string full = line(80, 'F') + "\n" + line(80, 'G') + "\n";
    const Played p = play(full + "s\n\n", "2");
    expect_no_scrollback(p);
    const std::vector<Grid> &shown = p.pictures;
    ASSERT_EQ(shown.size(), 3U);
    EXPECT_EQ(shown[0].row_text(0), line(80, 'F'));
    EXPECT_EQ(shown[0].row_text(1), "");
    EXPECT_EQ(shown[0].row_text(2), line(80, 'G'));
    for (std::size_t i : {1U, 2U}) {
        const std::string diff =
            first_difference(shown[i], fresh_clear_and_print(i == 1 ? "s\n\n" : ""));
        EXPECT_TRUE(diff.empty()) << "picture " << i + 1 << ": " << diff;
    }
}

// A new size is taken at the next clear: here the banner's, drawn on a
// narrower, taller terminal. The text mode is never narrower than 80
// columns, so the banner's rows do not wrap: the terminal shows their left
// part, and the rows the mode gained below.
TEST(Render, BannerDrawnAtTheNewSizeAfterAResize) {
    constexpr int rows = 30;
    constexpr int cols = 40;
    TempDir dir;
    Kaflo k({dir.file("anim.txt", "a\n"), "1", "1000"});
    ASSERT_TRUE(k.wait_key_wait());
    k.resize(rows, cols);
    // The program takes the signal in its wait and goes on waiting.
    ASSERT_TRUE(k.wait_key_wait());
    k.type(" ");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);

    // The banner's lines as printed: tabs to columns 16 and 24, and the
    // text rows padded to 27 characters.
    std::string text;
    for (const std::string &r : banner_rows()) {
        std::string padded = r;
        if (!padded.empty()) {
            padded.resize(padded.starts_with(std::string(24, ' ')) ? 24 + 27 : 16 + 25, ' ');
        }
        text += padded + "\n";
    }
    const Grid whole = fresh_clear_and_print(text, "\x1b[0;97;40m", rows, screen_cols);
    Grid want = whole;
    want.cols = cols;
    want.cells.clear();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            want.cells.push_back(whole.cell(r, c));
        }
    }
    const std::string diff = first_difference(k.screen().grid(), want);
    EXPECT_TRUE(diff.empty()) << diff;
}

// After a continue (the shell may have drawn on the screen in between), the
// last picture is drawn again, whole, over whatever the screen holds.
TEST(Render, LastPictureRedrawnAfterAContinue) {
    TempDir dir;
    Kaflo k({dir.file("anim.txt", "a1\na2\nb1\nb2"), "2", "1000"});
    ASSERT_TRUE(k.wait_key_wait());
    const std::size_t shown = k.pictures().size();
    const Grid last = k.pictures().back();
    ASSERT_EQ(last.row_text(0), "b1");
    k.scribble("\x1b[0m\x1b[H$ fg\r\n\x1b[31m" + line(200, 'S') + "\x1b[24;1Hprompt$ ");
    k.send_signal(SIGCONT);
    ASSERT_TRUE(k.wait_pictures(shown + 1));
    const std::string diff = first_difference(k.pictures().back(), last);
    EXPECT_TRUE(diff.empty()) << diff;
    k.type(" ");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);
}

} // namespace
} // namespace kaflo_test
