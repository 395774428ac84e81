// kaflo-render to an animated GIF, decoded with giflib: every pixel of the
// chosen cells against the VGA font's glyph, the frames and their durations.
#include "decoded.h"
#include "fixture.h"
#include "run_render.h"

#include "harness.h"

#include <gif_lib.h>

#include <algorithm>

#include <string>
#include <vector>

namespace kaflo_test {
namespace {

Gif render_gif(const TempDir &dir, const std::string &animation,
               const std::vector<std::string> &args) {
    const std::string in = dir.file("anim.txt", animation);
    const std::string out = (dir.path() / "out.gif").string();
    std::vector<std::string> all = {"-o", out};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.begin() + 2, in);
    const RenderRun run = run_render(all);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return decode_gif(out);
}

void expect_chosen_cells(const Gif &gif, CellShape shape) {
    for (const ChosenCell &c : chosen_cells) {
        ASSERT_LT(static_cast<std::size_t>(c.picture), gif.frames.size());
        EXPECT_TRUE(cell_shows(gif.frames[static_cast<std::size_t>(c.picture)].image, shape, c.row,
                               c.col, c.byte, vga_black, vga_grey))
            << "picture " << c.picture + 1;
    }
}

TEST(RenderGif, EveryPixelOfTheChosenCellsIsTheFontsGlyphInTheVgaColours) {
    TempDir dir;
    const Gif gif = render_gif(dir, fixture, {fixture_height, "3"});
    EXPECT_EQ(gif.width, 720);
    EXPECT_EQ(gif.height, 400);
    EXPECT_EQ(gif.palette, vga_palette());
    EXPECT_FALSE(gif.has_local_palettes);
    ASSERT_EQ(gif.frames.size(), static_cast<std::size_t>(fixture_pictures));
    expect_chosen_cells(gif, {9, 1});
}

TEST(RenderGif, FramesAreTheChangedRectangleLeftInPlaceAndTheFirstIsWhole) {
    TempDir dir;
    const Gif gif = render_gif(dir, fixture, {fixture_height, "3"});
    ASSERT_EQ(gif.frames.size(), static_cast<std::size_t>(fixture_pictures));
    EXPECT_EQ(gif.loop, 0);
    const GifFrame &first = gif.frames[0];
    EXPECT_EQ(first.left, 0);
    EXPECT_EQ(first.top, 0);
    EXPECT_EQ(first.width, gif.width);
    EXPECT_EQ(first.height, gif.height);
    for (const GifFrame &f : gif.frames) {
        EXPECT_EQ(f.disposal, DISPOSE_DO_NOT);
    }
    // The third picture changes only row 0 and clears rows 1 to 3.
    const GifFrame &third = gif.frames[2];
    EXPECT_LT(third.top, 16);
    EXPECT_LE(third.top + third.height, 4 * 16);
    EXPECT_LT(third.width * third.height, gif.width * gif.height / 4);
}

TEST(RenderGif, EightDotCellsAndScaledPixels) {
    struct Case {
        std::vector<std::string> options;
        CellShape shape;
        int width, height;
    };
    const std::vector<Case> cases = {
        {{"--8-dot"}, {8, 1}, 640, 400},
        {{"--scale", "2"}, {9, 2}, 1440, 800},
        {{"--8-dot", "--scale", "3"}, {8, 3}, 1920, 1200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.front() + " " + c.options.back());
        TempDir dir;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {fixture_height, "3"});
        const Gif gif = render_gif(dir, fixture, args);
        EXPECT_EQ(gif.width, c.width);
        EXPECT_EQ(gif.height, c.height);
        ASSERT_EQ(gif.frames.size(), static_cast<std::size_t>(fixture_pictures));
        expect_chosen_cells(gif, c.shape);
    }
}

// Six one-line pictures "1" to "6" (no line end after the last).
const std::string six = "1\n2\n3\n4\n5\n6";

TEST(RenderGif, AFileOfWholePicturesEndingInALineEndHasTheEmptyPictureLast) {
    TempDir dir;
    const Gif gif = render_gif(dir, six + "\n", {"1", "3"});
    ASSERT_EQ(gif.frames.size(), 7U);
    EXPECT_TRUE(cell_shows(gif.frames[5].image, {}, 0, 0, '6', vga_black, vga_grey));
    for (const Rgb &p : gif.frames.back().image.pixels) {
        ASSERT_EQ(p, vga_grey);
    }
    EXPECT_EQ(gif.total_cs(), 533); // 7 x 333 ms, and the last picture's hold of 3 s
}

// The player keeps the last picture until its key: in a GIF it stays its
// pause and a hold of its own (3 s, or --hold), then the banner's 3 s when
// there is one.
TEST(RenderGif, TheLastPictureHasAHoldOfItsOwn) {
    struct Case {
        std::vector<std::string> options;
        std::vector<int> delays_cs;
    };
    const std::vector<Case> cases = {
        {{}, {33, 34, 33, 33, 34, 333}},
        {{"--hold", "1500"}, {33, 34, 33, 33, 34, 183}},
        {{"--hold", "0"}, {33, 34, 33, 33, 34, 33}},
        {{"--banner"}, {33, 34, 33, 33, 34, 333, 300}},
        // The rate of 2000 has no pause: the hold is all the last picture has.
        {{"--", "1", "2000"}, {300}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.options;
        if (std::find(args.begin(), args.end(), "--") == args.end()) {
            args.insert(args.end(), {"1", "3"});
        }
        SCOPED_TRACE(testing::PrintToString(args));
        TempDir dir;
        const Gif gif = render_gif(dir, six, args);
        ASSERT_EQ(gif.frames.size(), c.delays_cs.size());
        for (std::size_t i = 0; i < gif.frames.size(); ++i) {
            EXPECT_EQ(gif.frames[i].delay_cs, c.delays_cs[i]) << "frame " << i;
        }
    }
}

TEST(RenderGif, DurationsCarryTheRoundingAndShortPicturesMergeIntoTheNext) {
    struct Case {
        std::string animation;
        std::string rate;
        std::vector<int> delays_cs;
        std::vector<unsigned char> shown; // what cell (0, 0) of each frame shows
    };
    const std::vector<Case> cases = {
        // 333 ms each: 33.3, 66.6, 99.9 ... rounded from the start.
        {six, "3", {33, 34, 33, 33, 34, 33}, {'1', '2', '3', '4', '5', '6'}},
        // 16 ms each: every picture under 20 ms gives its time to the next.
        {six, "60", {3, 3, 4}, {'2', '4', '6'}},
        // No pause at all: only the last picture, which is always kept.
        {six, "2000", {0}, {'6'}},
        // A picture equal to the one shown lengthens its frame.
        {"a\na\nb", "10", {20, 10}, {'a', 'b'}},
        // Past the longest GIF delay (655.35 s): 12 x 64536 ms in two frames.
        {"a\na\na\na\na\na\na\na\na\na\na\na", "-1", {65535, 11908}, {'a', 'a'}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("rate " + c.rate + ", animation " + c.animation);
        TempDir dir;
        const Gif gif = render_gif(dir, c.animation, {"--hold", "0", "--", "1", c.rate});
        ASSERT_EQ(gif.frames.size(), c.delays_cs.size());
        for (std::size_t i = 0; i < gif.frames.size(); ++i) {
            EXPECT_EQ(gif.frames[i].delay_cs, c.delays_cs[i]) << "frame " << i;
            EXPECT_TRUE(cell_shows(gif.frames[i].image, {}, 0, 0, c.shown[i], vga_black, vga_grey))
                << "frame " << i;
        }
    }
}

TEST(RenderGif, LoopCount) {
    TempDir dir;
    EXPECT_EQ(render_gif(dir, six, {"--loop", "5", "1"}).loop, 5);
    EXPECT_EQ(render_gif(dir, six, {"--loop", "65535", "1"}).loop, 65535);
}

TEST(RenderGif, TheBannerComesLastInBrightWhiteOnBlack) {
    TempDir dir;
    const Gif gif = render_gif(dir, six, {"--banner", "1"});
    ASSERT_EQ(gif.frames.size(), 7U);
    EXPECT_EQ(gif.frames.back().delay_cs, 300);
    const Image &banner = gif.frames.back().image;
    EXPECT_TRUE(shows_banner_picture(banner));
}

} // namespace
} // namespace kaflo_test
