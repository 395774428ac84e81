// The screen's picture kept from one drawing to the next: whatever changed
// in between, and however, it shows what a picture drawn afresh shows.
#include "vga/cell_painter.h"
#include "vga/font_file.h"
#include "vga/screen_picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Goes row by row with the bounds of a alone, and std::equal reads as many pixels from b as a's
// row has, so b must be at least as high and as wide as a. The pictures compared below share one
// painter and one size.
bool same_pixels(const vga::Canvas &a, const vga::Canvas &b) {
    for (int y = 0; y < a.height(); ++y) {
        const auto ra = a.row(y);
        const auto rb = b.row(y);
        if (!std::equal(ra.begin(), ra.end(), rb.begin())) {
            return false;
        }
    }
    return true;
}

TEST(ScreenPicture, KeptPictureEqualsAFreshOneAfterEveryKindOfChange) {
    const vga::PsfFont font = vga::read_font_file("/usr/share/consolefonts/default8x16.psf.gz");
    const vga::CellPainter painter(font, vga::CellPainter::nine_dots, 1);
    struct Step {
        std::string what;
        std::function<void(pc::TextScreen &)> change;
    };
    // The steps run in order on one screen, each starting from what the one before it left.
    const std::vector<Step> steps = {
        {"text on a few rows", [](pc::TextScreen &s) { s.write("one\ntwo\n\n  four\xdb\xc4"); }},
        {"one row rewritten",
         [](pc::TextScreen &s) {
             // Clears the screen and writes all the text again, though only the second line's
             // letters differ from the step before.
             s.clear(0x70, false);
             s.write("one\nTWO\n\n  four\xdb\xc4");
         }},
        {"a clear in other colours", [](pc::TextScreen &s) { s.clear(0x1E, false); }},
        {"a scroll", [](pc::TextScreen &s) { s.write(std::string(30, '\n') + "bottom"); }},
        {"nothing", [](pc::TextScreen &) {}},
    };
    pc::TextScreen screen;
    // Lives through all the steps, while each picture it is compared with is built anew and drawn
    // once.
    vga::ScreenPicture kept(painter, pc::TextScreen::pc_size);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change(screen);
        kept.draw(screen);
        vga::ScreenPicture fresh(painter, pc::TextScreen::pc_size);
        fresh.draw(screen);
        EXPECT_TRUE(same_pixels(kept.canvas(), fresh.canvas()));
        // Another screen, whose versions say nothing of this one's, is
        // looked at whole.
        pc::TextScreen other;
        other.write("another\nscreen");
        kept.draw(other);
        vga::ScreenPicture fresh_other(painter, pc::TextScreen::pc_size);
        fresh_other.draw(other);
        EXPECT_TRUE(same_pixels(kept.canvas(), fresh_other.canvas()));
        // Goes back to the first screen, so that the next step's draw follows one of the same
        // screen and not a switch from the other, which would be looked at whole.
        kept.draw(screen);
    }
}

} // namespace
