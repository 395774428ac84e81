// What reaches the terminal now that the screen is kept in memory: nothing
// ever goes into the terminal's scrollback, a small terminal shows the
// top-left of the PC's screen, and whenever the terminal's content is
// unknown (a resize, a continue) the whole picture is drawn again in place.
#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace kaflo_test {
namespace {

std::string rows_of(int count, std::string_view word, int width = 0) {
    std::string s;
    for (int i = 1; i <= count; ++i) {
        std::string line = std::string(word) + " " + std::to_string(i);
        if (width > 0) {
            line.resize(static_cast<std::size_t>(width), '.');
        }
        s += line + "\n";
    }
    return s;
}

struct ScrollbackCase {
    const char *name;
    std::string bytes;
    std::string height;
    int rows;
    int cols;
};

class NoScrollback : public testing::TestWithParam<ScrollbackCase> {};

// Pictures that scroll the PC's screen, on the PC's size and on a small
// terminal, and the end banner after them: the terminal's history stays
// empty throughout, but for the one line end at the very end that leaves
// the cursor below a banner taller than the terminal (its cursor at row 14
// of 12): that pushes the banner's top row, and only that.
TEST_P(NoScrollback, AfterThePlaybackAndTheBanner) {
    const ScrollbackCase &c = GetParam();
    TempDir dir;
    Options o;
    o.args = {dir.file("anim.txt", c.bytes), c.height, "1000"};
    o.rows = c.rows;
    o.cols = c.cols;
    Kaflo k(o);
    ASSERT_TRUE(k.wait_key_wait());
    k.type(" ");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), success_status);
    const std::vector<std::string> &history = k.screen().scrollback();
    if (c.rows > banner_height) {
        EXPECT_TRUE(history.empty())
            << history.size() << " line(s), the first: '" << history.front() << "'";
    } else {
        std::string top = banner_rows().front().substr(0, static_cast<std::size_t>(c.cols));
        top.erase(top.find_last_not_of(' ') + 1);
        ASSERT_EQ(history.size(), 1U) << (history.empty() ? std::string() : history.front());
        EXPECT_EQ(history.front(), top);
    }
    EXPECT_TRUE(shows_banner(k.screen().grid()) || c.cols < screen_cols)
        << k.screen().grid().dump();
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, NoScrollback,
    testing::Values(ScrollbackCase{"TwentyFiveLinePictures", rows_of(30 * 25, "line"), "25", 25,
                                   80},
                    ScrollbackCase{"ThirtyLinePictures", rows_of(10 * 30, "line"), "30", 25, 80},
                    ScrollbackCase{"SmallTerminal", rows_of(30 * 20, "line", 79), "20", 12, 40},
                    ScrollbackCase{"LongLinesOnASmallTerminal", rows_of(40, "x", 98), "4", 12, 40}),
    [](const testing::TestParamInfo<ScrollbackCase> &info) {
        return std::string(info.param.name);
    });

// A 40x12 terminal shows the top-left 40x12 of the PC's 80x25 screen: rows
// cut at the terminal's edge, not wrapped; the banner's left part at the end.
TEST(SmallTerminal, ShowsTheTopLeftOfThePicture) {
    TempDir dir;
    std::string picture;
    for (int r = 0; r < 20; ++r) {
        picture += std::to_string(r % 10) + std::string(77, static_cast<char>('a' + r)) + "|\n";
    }
    Options o;
    o.args = {dir.file("anim.txt", picture), "20", "1000"};
    o.rows = 12;
    o.cols = 40;
    Kaflo k(o);
    ASSERT_TRUE(k.wait_key_wait());
    const std::vector<Grid> shown = playback_pictures(k);
    ASSERT_FALSE(shown.empty());
    const Grid &g = shown.front();
    for (int r = 0; r < 12; ++r) {
        EXPECT_EQ(g.row_text(r),
                  std::to_string(r % 10) + std::string(39, static_cast<char>('a' + r)))
            << g.dump();
    }
    EXPECT_TRUE(g.all_in(black16, grey16)) << g.dump();
    k.type(" ");
    ASSERT_TRUE(k.wait_exit());
    // One row up: the line end that leaves the cursor below the banner,
    // which is taller than the terminal, scrolled it by one.
    const Grid end = k.screen().grid();
    for (const int r : {0, 2, 9}) {
        std::string left = banner_rows()[static_cast<std::size_t>(r + 1)].substr(0, 40);
        left.erase(left.find_last_not_of(' ') + 1);
        EXPECT_EQ(end.row_text(r), left) << end.dump();
    }
    EXPECT_EQ(end.row_text(11), "");
    EXPECT_EQ(k.screen().cursor().row, 11);
}

// A resize in the middle of a one-second pause is drawn at once, from
// memory, before the pause is over.
TEST(Resize, InAPauseRepaintsAtOnce) {
    TempDir dir;
    Kaflo k({dir.file("anim.txt", "first\nsecond\nthird\n"), "1", "1"});
    ASSERT_TRUE(k.wait_until(
        [](const Kaflo &r) { return playback_pictures(r).size() == 1 && in_pause(r.pid()); },
        "the first pause"));
    k.resize(12, 40);
    ASSERT_TRUE(k.wait_until([](const Kaflo &r) { return playback_pictures(r).size() >= 2; },
                             "the picture drawn again"));
    // Still the first picture: the pause is not over.
    const Grid again = playback_pictures(k).back();
    EXPECT_EQ(again.cols, 40);
    EXPECT_EQ(again.row_text(0), "first");
    EXPECT_TRUE(again.all_in(black16, grey16)) << again.dump();
    k.resize(40, 120);
    ASSERT_TRUE(k.wait_until([](const Kaflo &r) { return playback_pictures(r).size() >= 3; },
                             "the picture drawn again at the larger size"));
    EXPECT_EQ(playback_pictures(k)[2].row_text(0), "first");
    ASSERT_TRUE(k.wait_until([](const Kaflo &r) { return r.screen().row_text(0) == "second"; },
                             "the next picture"));
    // The next picture takes the new size as its text mode: grey all over.
    EXPECT_TRUE(k.screen().grid().all_in(black16, grey16)) << k.screen().grid().dump();
    k.send_signal(SIGTERM);
    ASSERT_TRUE(k.wait_exit());
}

// Ctrl-Z and fg, twice, while the read of a picture waits on a pipe: each
// continue draws the whole picture as far as it has come, in place, over
// whatever the shell left on the terminal.
TEST(Continue, WhileAPipeIsReadRepaintsThePictureInPlace) {
    TempDir dir;
    const std::string fifo = dir.fifo("slow");
    Options o;
    o.args = {fifo, "4", "1000"};
    o.as_job = true;
    Kaflo k(o);
    int w = -1;
    ASSERT_TRUE(open_fifo_writer(k, fifo, w));
    ASSERT_EQ(::write(w, "p1 a\np1 b\np1 c\np1 d\np2 a\np2 b\n", 30), 30);
    ASSERT_TRUE(k.wait_until([](const Kaflo &r) { return r.screen().row_text(0) == "p1 a"; },
                             "the first picture"));
    // Two lines into the second picture, the read waits for the pipe (a wait
    // with no time limit, as for a key).
    ASSERT_TRUE(k.wait_key_wait());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        k.type(std::string(1, ctrl_z));
        // Stopped, and what it wrote before read: the shell's lines come after it.
        ASSERT_TRUE(k.wait_stopped());
        // The shell prints its messages and its prompt, and the user types fg.
        // (From the top row, so that the shell's own lines scroll nothing.)
        k.scribble("\x1b[0m\x1b[H[1]+  Stopped    kaflo slow 4 1000\r\n$ fg\r\n"
                   "\x1b[31mkaflo slow\r\n");
        const std::size_t before = k.pictures().size();
        k.send_signal(SIGCONT);
        ASSERT_TRUE(k.wait_pictures(before + 1));
        const Grid g = k.pictures().back();
        EXPECT_EQ(g.row_text(0), "p2 a") << g.dump();
        EXPECT_EQ(g.row_text(1), "p2 b") << g.dump();
        for (int r = 2; r < g.rows; ++r) {
            EXPECT_EQ(g.row_text(r), "") << g.dump();
        }
        EXPECT_TRUE(g.all_in(black16, grey16)) << g.dump();
        EXPECT_FALSE(g.cursor_visible);
    }
    ASSERT_EQ(::write(w, "p2 c\n", 5), 5);
    ::close(w);
    // The read sat in a wait with no time limit, which /proc shows until the
    // player has run again: the picture first, then the wait for the key.
    ASSERT_TRUE(
        k.wait_until([](const Kaflo &r) { return r.pictures().back().row_text(2) == "p2 c"; },
                     "the second picture's third line"));
    ASSERT_TRUE(k.wait_key_wait());
    EXPECT_EQ(k.screen().row_text(2), "p2 c");
    EXPECT_TRUE(k.screen().scrollback().empty());
    expect_key_ends_with_banner(k);
}

} // namespace
} // namespace kaflo_test
