// kaflo-render to a PNG, decoded with libpng: one picture, or the banner.
#include "decoded.h"
#include "fixture.h"
#include "run_render.h"

#include "harness.h"

#include <png.h>

#include <filesystem>

namespace kaflo_test {
namespace {

// Renders the shared fixture with the options placed between the output and the input file. The
// checks on status and stderr do not end the test, so decoding is tried even after a failed run.
Png render_png(const TempDir &dir, const std::vector<std::string> &options) {
    const std::string in = dir.file("anim.txt", fixture);
    const std::string out = (dir.path() / "out.png").string();
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {in, fixture_height, "3"});
    const RenderRun run = run_render(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return decode_png(out);
}

// The option counts pictures from 1 and the picture field from 0, and without the option the first
// picture is expected. Sizes follow from the cell shape: 720 is 80 columns of 9 dots, 640 is 80 of
// 8, and scale 2 doubles both sides, giving 1440 by 800.
TEST(RenderPng, OnePictureIn16IndexedVgaColours) {
    struct Case {
        std::vector<std::string> options;
        int picture; // from 0
        CellShape shape;
        int width, height;
    };
    const std::vector<Case> cases = {
        {{}, 0, {9, 1}, 720, 400},
        {{"--picture", "1"}, 0, {9, 1}, 720, 400},
        {{"--picture", "2"}, 1, {9, 1}, 720, 400},
        {{"--picture", "3", "--8-dot"}, 2, {8, 1}, 640, 400},
        {{"--picture", "2", "--scale", "2"}, 1, {9, 2}, 1440, 800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("picture " + std::to_string(c.picture + 1) + ", " +
                     std::to_string(c.options.size()) + " option words");
        TempDir dir;
        const Png png = render_png(dir, c.options);
        EXPECT_EQ(png.image.width, c.width);
        EXPECT_EQ(png.image.height, c.height);
        EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
        // Four bits are just enough for 16 palette entries.
        EXPECT_EQ(png.bit_depth, 4);
        EXPECT_EQ(png.palette, vga_palette());
        for (const ChosenCell &cell : chosen_cells) {
            // The chosen cells are spread over several pictures, while a PNG holds one, so the
            // others are passed over.
            if (cell.picture == c.picture) {
                EXPECT_TRUE(cell_shows(png.image, c.shape, cell.row, cell.col, cell.byte, vga_black,
                                       vga_grey));
            }
        }
    }
}

// --picture counts as far as the file goes, past the player's 16-bit numbers.
TEST(RenderPng, APictureBeyond32767) {
    // One more than the largest signed 16-bit number. The loop writes 32767 pictures of "a", which
    // makes "b" number 32768. The "c" after it tells the wanted picture from the last one, so a
    // count that is off by one in either direction shows another letter.
    constexpr int wanted = 32768;
    std::string anim;
    for (int i = 1; i < wanted; ++i) {
        anim += "a\n";
    }
    anim += "b\nc";
    TempDir dir;
    const std::string out = (dir.path() / "out.png").string();
    const RenderRun run = run_render(
        {"-o", out, "--picture", std::to_string(wanted), dir.file("anim.txt", anim), "1", "2000"});
    // Stops here on failure, since there may be no picture to decode.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(cell_shows(decode_png(out).image, {9, 1}, 0, 0, 'b', vga_black, vga_grey));
}

// Another font that lacks some of the PC's characters (lat1-12 has no ☺ α
// ╡ ⌂ and no replacement glyph): a whole picture, status 0, and one line on
// stderr saying how many characters were drawn as stand-ins.
TEST(RenderPng, AFontThatLacksCharactersSaysHowMany) {
    const std::string font = "/usr/share/consolefonts/lat1-12.psf.gz";
    // The font belongs to the system and not to the tests, so a machine without it skips the test.
    if (!std::filesystem::exists(font)) {
        GTEST_SKIP() << font << " is missing (Debian's console-data)";
    }
    TempDir dir;
    const std::string out = (dir.path() / "out.png").string();
    // The text has five characters that the font lacks, but byte 0x01 occurs twice. The message
    // expects 4, so it counts different characters, not places on the screen.
    const RenderRun run = run_render(
        {"-o", out, "--font", font, dir.file("anim.txt", "\x01\xe0\xb5\x7f \x01 AZ\n"), "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "kaflo-render: " + font +
                           ": 4 characters not in the font, drawn as ASCII look-alikes\n");
    EXPECT_TRUE(std::filesystem::exists(out));
    // The font's own characters say nothing.
    const RenderRun plain =
        run_render({"-o", out, "--font", font, dir.file("plain.txt", "AZ az 09\n"), "1"});
    // The same font with text it can draw in full must leave stderr empty, so the message depends
    // on the characters used and not on the font alone.
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
}

TEST(RenderPng, TheBanner) {
    TempDir dir;
    // No picture number is given and the whole animation is still passed in, yet the output is the
    // banner alone.
    const Png png = render_png(dir, {"--banner"});
    EXPECT_TRUE(shows_banner_picture(png.image));
}

} // namespace
} // namespace kaflo_test
