// Playback: which pictures are shown, in which colours, what the text of the
// file becomes on the screen, and how the end comes.
#include "harness.h"

#include <chrono>
#include <unistd.h>

namespace kaflo_test {
namespace {

using Rows = std::vector<std::string>; // a picture's rows from the top; the rest blank

void expect_picture(const Grid &g, const Rows &want, std::size_t number) {
    for (int row = 0; row < g.rows; ++row) {
        const std::string w = row < static_cast<int>(want.size()) ? want[row] : "";
        EXPECT_EQ(g.row_text(row), w) << "picture " << number << " row " << row + 1 << "\n"
                                      << g.dump();
    }
    EXPECT_TRUE(g.all_in(black16, grey16)) << "picture " << number << "\n" << g.dump();
    EXPECT_FALSE(g.cursor_visible) << "picture " << number;
}

void expect_banner(const Grid &g, const Colour &fg, const Colour &bg) {
    for (int row = 0; row < g.rows; ++row) {
        const std::string w = row < banner_height ? banner_rows()[row] : "";
        EXPECT_EQ(g.row_text(row), w) << "banner row " << row + 1 << "\n" << g.dump();
    }
    EXPECT_TRUE(g.all_in(fg, bg)) << g.dump();
}

// Plays the file to its end, takes the wait for a key, types one, and
// checks every picture shown: the playback, then the banner.
void expect_playback(std::string_view bytes, const std::string &height,
                     const std::vector<Rows> &want) {
    TempDir dir;
    Kaflo k({dir.file("anim.txt", bytes), height});
    ASSERT_TRUE(k.wait_pictures(want.size()));
    ASSERT_TRUE(k.wait_key_wait());
    k.type(" ");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);

    const std::vector<Grid> &shown = k.pictures();
    ASSERT_EQ(shown.size(), want.size() + 1) << "pictures shown; the last:\n"
                                             << shown.back().dump();
    for (std::size_t i = 0; i < want.size(); ++i) {
        expect_picture(shown[i], want[i], i + 1);
    }
    expect_banner(shown.back(), white16, black16);
}

struct FileCase {
    const char *name;
    std::string bytes;
    std::string height;
    std::vector<Rows> pictures;
};

class WholeFile : public testing::TestWithParam<FileCase> {};

TEST_P(WholeFile, ShowsThesePicturesThenWaitsForAKey) {
    expect_playback(GetParam().bytes, GetParam().height, GetParam().pictures);
}

const std::string line_of_98 = std::string(49, 'a') + std::string(49, 'b');
const std::string line_of_99 = std::string(49, 'a') + std::string(50, 'b');
const std::string line_of_150 = std::string(75, 'c') + std::string(75, 'd');

INSTANTIATE_TEST_SUITE_P(
    Files, WholeFile,
    testing::Values(
        // The end is met only by the read that gets nothing: one more,
        // empty picture.
        FileCase{"EveryLineEnded", "a1\na2\nb1\nb2\n", "2", {{"a1", "a2"}, {"b1", "b2"}, {}}},
        FileCase{"LastLineUnended", "a1\na2\nb1\nb2", "2", {{"a1", "a2"}, {"b1", "b2"}}},
        // The short last picture meets the end itself.
        FileCase{"ShortLastPicture", "a1\na2\nb1\n", "2", {{"a1", "a2"}, {"b1"}}},
        FileCase{"Empty", "", "2", {{}}},
        FileCase{"CrlfLikeLf", "a1\r\na2\r\nb1\r\nb2\r\n", "2", {{"a1", "a2"}, {"b1", "b2"}, {}}},
        FileCase{"LoneCrDropped", "ab\rcd\n", "1", {{"abcd"}, {}}},
        FileCase{"CtrlZEndsTheFile",
                 "a1\na2\n\x1a"
                 "b1\nb2\n",
                 "2",
                 {{"a1", "a2"}, {}}},
        FileCase{"CtrlZInALine",
                 "a1\na2\nb1\nb\x1a"
                 "2\nc1\nc2\n",
                 "2",
                 {{"a1", "a2"}, {"b1", "b"}}},
        FileCase{"TabsToColumnsOfEight",
                 "\tx\nabc\ty\n1234567\tz\n12345678\tw\n",
                 "4",
                 {{"        x", "abc     y", "1234567 z", "12345678        w"}, {}}},
        // Backspace moves back without erasing, and not past column 0.
        FileCase{"Backspace", "abc\bX\n\b\bZ\n", "2", {{"abX", "Z"}, {}}},
        // printf stops at a NUL: the rest of that read, its line end too, is lost.
        FileCase{"NulCutsTheRead", std::string("ab\0cd\nef\n", 9), "2", {{"abef"}, {}}},
        // 98 characters and the line end are one read.
        FileCase{"LineOf98IsOneRead",
                 line_of_98 + "\nnext\n",
                 "2",
                 {{line_of_98.substr(0, 80), line_of_98.substr(80), "next"}, {}}},
        // 99 characters fill a read: the line end is the next read.
        FileCase{"LineOf99TakesTwoReads",
                 line_of_99 + "\nnext\n",
                 "2",
                 {{line_of_99.substr(0, 80), line_of_99.substr(80)}, {"next"}}},
        FileCase{"LineOf150TakesTwoReads",
                 line_of_150 + "\nnext\nlast\n",
                 "2",
                 {{line_of_150.substr(0, 80), line_of_150.substr(80)}, {"next", "last"}, {}}},
        FileCase{"HeightLargerThanFile", "a\nb\n", "10", {{"a", "b"}}}),
    [](const testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

struct PictureHeightCase {
    const char *name;
    int lines;
    Rows shown;
};

std::string numbered_lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        s += "L" + std::to_string(i) + "\n";
    }
    return s;
}

Rows numbered_rows(int first, int last) {
    Rows r;
    for (int i = first; i <= last; ++i) {
        r.push_back("L" + std::to_string(i));
    }
    return r;
}

class FullScreen : public testing::TestWithParam<PictureHeightCase> {};

// Every line is printed with its line end: 24 lines fill the 25 rows
// without scrolling, 25 lines scroll by one and the first leaves the screen.
TEST_P(FullScreen, ScrollsOnlyPastTheLastRow) {
    const int n = GetParam().lines;
    expect_playback(numbered_lines(n), std::to_string(n), {GetParam().shown, {}});
}

INSTANTIATE_TEST_SUITE_P(Heights, FullScreen,
                         testing::Values(PictureHeightCase{"TwentyFour", 24, numbered_rows(1, 24)},
                                         PictureHeightCase{"TwentyFive", 25, numbered_rows(2, 25)},
                                         PictureHeightCase{"Thirty", 30, numbered_rows(7, 30)}),
                         [](const testing::TestParamInfo<PictureHeightCase> &info) {
                             return std::string(info.param.name);
                         });

struct PaletteCase {
    const char *name;
    std::optional<std::string> colorterm;
    Colour black, grey, white;
};

class Colours : public testing::TestWithParam<PaletteCase> {};

// Black on light grey over the whole screen while playing; the banner in
// bright white on black over the whole screen at the end.
TEST_P(Colours, PlaybackBlackOnGreyBannerWhiteOnBlack) {
    TempDir dir;
    Options o;
    o.args = {dir.file("anim.txt", "hello\n"), "1"};
    o.colorterm = GetParam().colorterm;
    Kaflo k(o);
    ASSERT_TRUE(k.wait_key_wait());
    k.type("x");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);

    ASSERT_EQ(k.pictures().size(), 3U);
    const Grid &hello = k.pictures()[0];
    EXPECT_EQ(hello.row_text(0), "hello");
    EXPECT_TRUE(hello.all_in(GetParam().black, GetParam().grey)) << hello.dump();
    EXPECT_TRUE(k.pictures()[1].blank_in(GetParam().black, GetParam().grey));
    expect_banner(k.screen().grid(), GetParam().white, GetParam().black);
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, Colours,
    testing::Values(PaletteCase{"Sixteen", std::nullopt, black16, grey16, white16},
                    PaletteCase{"Truecolor", "truecolor", black_rgb, grey_rgb, white_rgb},
                    PaletteCase{"TwentyFourBit", "24bit", black_rgb, grey_rgb, white_rgb},
                    PaletteCase{"OtherValue", "yes", black16, grey16, white16}),
    [](const testing::TestParamInfo<PaletteCase> &info) { return std::string(info.param.name); });

TEST(Keys, KeyTypedBeforeTheStartShowsNoPicture) {
    TempDir dir;
    Options o;
    o.args = {dir.file("anim.txt", many_pictures(5)), "1"};
    o.typed_before_start = "k";
    Kaflo k(o);
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_TRUE(playback_pictures(k).empty()) << playback_pictures(k).front().dump();
    ASSERT_EQ(k.pictures().size(), 2U);
    expect_banner(k.pictures().back(), white16, black16);
}

TEST(Keys, KeyDuringPlaybackEndsIt) {
    constexpr int total = 500; // far more than are shown before the key is seen
    TempDir dir;
    Kaflo k({dir.file("anim.txt", many_pictures(total)), "1"});
    ASSERT_TRUE(k.wait_until([](const Kaflo &r) { return playback_pictures(r).size() >= 2; },
                             "two pictures"));
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);
    const std::vector<Grid> shown = playback_pictures(k);
    ASSERT_LT(shown.size(), static_cast<std::size_t>(total));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].row_text(0), "picture " + std::to_string(i + 1));
    }
    expect_banner(k.screen().grid(), white16, black16);
}

// At a rate with no pause the key is still looked for before every picture:
// a key that is waiting when a picture ends stops the playback there. The
// file comes through a pipe, so that the key is surely waiting before the
// second picture is read.
TEST(Keys, AtNoPauseAKeyStopsBeforeTheNextPicture) {
    TempDir dir;
    const std::string fifo = dir.fifo("anim");
    Kaflo k({fifo, "1", "2000"});
    int w = -1;
    ASSERT_TRUE(open_fifo_writer(k, fifo, w));
    // The first picture's read waits on the pipe; the key is typed then.
    ASSERT_TRUE(k.wait_key_wait());
    k.type("q");
    ASSERT_TRUE(k.wait_typed_arrived());
    const std::string rest = "first\nsecond\nthird\n";
    ASSERT_EQ(::write(w, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(w);
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_NE(k.output().find("first"), std::string::npos);
    EXPECT_EQ(k.output().find("second"), std::string::npos) << "a picture after the key";
    expect_banner(k.screen().grid(), white16, black16);
}

TEST(Keys, HeightZeroShowsEmptyPicturesUntilAKey) {
    TempDir dir;
    Kaflo k({dir.file("anim.txt", "never read\n"), "0"});
    ASSERT_TRUE(k.wait_until([](const Kaflo &r) { return playback_pictures(r).size() >= 3; },
                             "three pictures"));
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);
    for (const Grid &g : playback_pictures(k)) {
        EXPECT_TRUE(g.blank_in(black16, grey16)) << g.dump();
    }
    expect_banner(k.screen().grid(), white16, black16);
}

// The clock through the player itself: ten pictures and the empty one after
// them at 5 a second are eleven pauses of 200 ms. The band is wide (a
// benchmark-like bound, not a timer): it holds on a loaded machine, and
// still tells half or twice the pause. The output goes to a file, so the
// run ends without a key.
TEST(Pace, ElevenPicturesAtFiveASecondTakeElevenPauses) {
    using clock = std::chrono::steady_clock;
    constexpr auto at_least = std::chrono::milliseconds(2100);
    constexpr auto at_most = std::chrono::milliseconds(3500);
    TempDir dir;
    Options o;
    o.args = {dir.file("ten.txt", many_pictures(10)), "1", "5"};
    o.stdout_path = (dir.path() / "out.txt").string();
    const auto start = clock::now();
    Kaflo k(o);
    ASSERT_TRUE(k.wait_exit());
    const auto took = clock::now() - start;
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_GE(took, at_least);
    EXPECT_LE(took, at_most);
}

// At a rate above 1000 the pause is 0 and nothing is sent between the
// pictures; the last one must still be on the screen while the player
// waits for its key.
TEST(Pace, AtRate2000TheLastPictureIsShownDuringTheWait) {
    TempDir dir;
    Kaflo k({dir.file("anim.txt", "first\nsecond\nthe last"), "1", "2000"});
    ASSERT_TRUE(k.wait_key_wait());
    // What the pty has yet to hand over may come a little after the wait
    // began; without the flush it never comes, as no key is typed yet.
    EXPECT_TRUE(k.wait_until(
        [](const Kaflo &r) {
            return r.screen().row_text(0) == "the last" && is_playback(r.screen().grid());
        },
        "the last picture during the wait"))
        << k.screen().grid().dump();
    EXPECT_TRUE(waits_for_key(k.pid()));
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);
}

// Every byte is drawn as its code page 437 glyph, control bytes included.
TEST(Text, CodePage437Glyphs) {
    struct Glyph {
        unsigned char byte;
        const char *utf8;
    };
    const std::vector<Glyph> glyphs = {
        {0x82, "\u00e9"}, {0xDB, "\u2588"}, {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xBB, "\u2557"},
        {0xB0, "\u2591"}, {0xE1, "\u00df"}, {0x9C, "\u00a3"}, {0x01, "\u263a"}, {0x02, "\u263b"},
        {0x03, "\u2665"}, {0x0B, "\u2642"}, {0x0C, "\u2640"}, {0x0E, "\u266b"}, {0x10, "\u25ba"},
        {0x13, "\u203c"}, {0x14, "\u00b6"}, {0x15, "\u00a7"}, {0x18, "\u2191"}, {0x19, "\u2193"},
        {0x1B, "\u2190"}, {0x1C, "\u221f"}, {0x1E, "\u25b2"}, {0x7F, "\u2302"}, {0xF8, "\u00b0"},
    };
    std::string bytes;
    for (const Glyph &g : glyphs) {
        bytes += static_cast<char>(g.byte);
    }
    bytes += '\n';
    TempDir dir;
    Kaflo k({dir.file("anim.txt", bytes), "1"});
    ASSERT_TRUE(k.wait_key_wait());
    k.type(" ");
    ASSERT_TRUE(k.wait_exit());
    const std::vector<Grid> shown = playback_pictures(k);
    ASSERT_FALSE(shown.empty());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        EXPECT_EQ(shown[0].cell(0, static_cast<int>(i)).text, glyphs[i].utf8)
            << "byte 0x" << std::hex << static_cast<int>(glyphs[i].byte);
    }
    EXPECT_EQ(shown[0].row_text(1), "");
}

// Escape sequences in a file are text: the arrow of 0x1B and the rest, with
// no colour, title, cursor or screen change.
TEST(Text, EscapeSequencesAreShownNotObeyed) {
    const std::string bytes = "\x1b]2;x\x07"
                              "\x1b[31m"
                              "\x1b[2J"
                              "\x1b"
                              "c"
                              "\x1b[?25h"
                              "\x1b[5;5H"
                              "end\n"
                              "\x1b[44mnext\n";
    TempDir dir;
    Kaflo k({dir.file("anim.txt", bytes), "2"});
    ASSERT_TRUE(k.wait_key_wait());
    k.type(" ");
    ASSERT_TRUE(k.wait_exit());
    const std::vector<Grid> shown = playback_pictures(k);
    ASSERT_FALSE(shown.empty());
    expect_picture(
        shown[0],
        {"\u2190]2;x\u2190[31m\u2190[2J\u2190c\u2190[?25h\u2190[5;5Hend", "\u2190[44mnext"}, 1);
    EXPECT_EQ(k.screen().title_changes(), 0);
}

} // namespace
} // namespace kaflo_test
