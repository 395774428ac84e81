// kaflo-render to a PNG, decoded with libpng: one picture, or the banner.
#include "decoded.h"
#include "fixture.h"
#include "run_render.h"

#include "harness.h"

#include <png.h>

namespace kaflo_test {
namespace {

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
        EXPECT_EQ(png.bit_depth, 4);
        EXPECT_EQ(png.palette, vga_palette());
        for (const ChosenCell &cell : chosen_cells) {
            if (cell.picture == c.picture) {
                EXPECT_TRUE(cell_shows(png.image, c.shape, cell.row, cell.col, cell.byte, vga_black,
                                       vga_grey));
            }
        }
    }
}

TEST(RenderPng, TheBanner) {
    TempDir dir;
    const Png png = render_png(dir, {"--banner"});
    EXPECT_TRUE(shows_banner_picture(png.image));
}

} // namespace
} // namespace kaflo_test
