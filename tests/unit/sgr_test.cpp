// The SGR sequences of the PC's attributes in the three palettes.
#include "view/sgr.h"

#include "emulator.h"
#include "facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pc::attr::Attr;
using view::sgr::Palette;

TEST(PaletteFor, OnlyTruecolorAnd24bitGiveTruecolor) {
    EXPECT_EQ(view::sgr::palette_for("truecolor", nullptr), Palette::truecolor);
    EXPECT_EQ(view::sgr::palette_for("24bit", nullptr), Palette::truecolor);
    EXPECT_EQ(view::sgr::palette_for(nullptr, nullptr), Palette::ansi16);
    EXPECT_EQ(view::sgr::palette_for("", nullptr), Palette::ansi16);
    EXPECT_EQ(view::sgr::palette_for("256color", nullptr), Palette::ansi16);
    EXPECT_EQ(view::sgr::palette_for("truecolour", nullptr), Palette::ansi16);
    EXPECT_EQ(view::sgr::palette_for("24bits", nullptr), Palette::ansi16);
}

// NO_COLOR set to anything but the empty string, whatever COLORTERM says.
TEST(PaletteFor, NoColorSetAndNotEmptyGivesMonochrome) {
    for (const char *colorterm : {static_cast<const char *>(nullptr), "truecolor", "24bit"}) {
        EXPECT_EQ(view::sgr::palette_for(colorterm, "1"), Palette::monochrome);
        EXPECT_EQ(view::sgr::palette_for(colorterm, "0"), Palette::monochrome);
        EXPECT_EQ(view::sgr::palette_for(colorterm, "no"), Palette::monochrome);
        EXPECT_NE(view::sgr::palette_for(colorterm, ""), Palette::monochrome);
        EXPECT_NE(view::sgr::palette_for(colorterm, nullptr), Palette::monochrome);
    }
}

// The pen a terminal ends up with after the sequence, written over a pen that
// has other attributes set, so that the sequence must start from a reset.
VTermScreenCell pen_after(const std::string &sgr) {
    kaflo_test::Emulator vt(2, 10);
    vt.feed("\x1b[1;4;7;9;35;46m");
    vt.feed(sgr);
    vt.feed("X");
    return vt.cell(0, 0);
}

TEST(Sgr, SixteenColoursInThePcOrder) {
    for (int fg = 0; fg < 16; ++fg) {
        for (int bg = 0; bg < 8; ++bg) {
            std::string sgr;
            view::sgr::append(sgr, static_cast<Attr>(bg << 4 | fg), Palette::ansi16);
            const VTermScreenCell c = pen_after(sgr);
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.fg)) << sgr.substr(1);
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.bg)) << sgr.substr(1);
            EXPECT_EQ(c.fg.indexed.idx, kaflo_test::ansi_index(fg)) << "fg " << fg;
            EXPECT_EQ(c.bg.indexed.idx, kaflo_test::ansi_index(bg)) << "bg " << bg;
            EXPECT_FALSE(c.attrs.bold || c.attrs.underline || c.attrs.reverse || c.attrs.strike ||
                         c.attrs.blink)
                << sgr.substr(1);
        }
    }
}

// The two pens the player uses, and the bright ones, as the SGR numbers that
// every terminal knows (no bold for the bright colours).
TEST(Sgr, PlaybackAndEndPens) {
    const std::array<std::pair<Attr, std::string>, 5> cases = {{
        {0x70, "\x1b[0;30;47m"}, // black on light grey
        {0x0F, "\x1b[0;97;40m"}, // bright white on black
        {0x41, "\x1b[0;34;41m"}, // blue on red
        {0x36, "\x1b[0;33;46m"}, // brown on cyan
        {0x0C, "\x1b[0;91;40m"}, // light red
    }};
    for (const auto &[a, expected] : cases) {
        std::string sgr;
        view::sgr::append(sgr, a, Palette::ansi16);
        EXPECT_EQ(sgr, expected) << int{a};
    }
}

TEST(Sgr, BlinkBitBlinks) {
    for (const Palette p : {Palette::ansi16, Palette::truecolor, Palette::monochrome}) {
        std::string with_blink;
        std::string without;
        view::sgr::append(with_blink, 0xF1, p);
        view::sgr::append(without, 0x71, p);
        EXPECT_TRUE(pen_after(with_blink).attrs.blink);
        EXPECT_FALSE(pen_after(without).attrs.blink);
        // Blink does not change the colours.
        const VTermScreenCell a = pen_after(with_blink);
        const VTermScreenCell b = pen_after(without);
        EXPECT_TRUE(vterm_color_is_equal(&a.fg, &b.fg));
        EXPECT_TRUE(vterm_color_is_equal(&a.bg, &b.bg));
    }
}

struct Rgb {
    int r, g, b;
};

TEST(Sgr, TruecolorUsesTheVgaValues) {
    // The VGA text palette; 6 is brown (AA5500), not dark yellow.
    const std::array<Rgb, 16> vga = {{
        {0x00, 0x00, 0x00},
        {0x00, 0x00, 0xAA},
        {0x00, 0xAA, 0x00},
        {0x00, 0xAA, 0xAA},
        {0xAA, 0x00, 0x00},
        {0xAA, 0x00, 0xAA},
        {0xAA, 0x55, 0x00},
        {0xAA, 0xAA, 0xAA},
        {0x55, 0x55, 0x55},
        {0x55, 0x55, 0xFF},
        {0x55, 0xFF, 0x55},
        {0x55, 0xFF, 0xFF},
        {0xFF, 0x55, 0x55},
        {0xFF, 0x55, 0xFF},
        {0xFF, 0xFF, 0x55},
        {0xFF, 0xFF, 0xFF},
    }};
    for (int fg = 0; fg < 16; ++fg) {
        for (int bg = 0; bg < 8; ++bg) {
            std::string sgr;
            view::sgr::append(sgr, static_cast<Attr>(bg << 4 | fg), Palette::truecolor);
            const VTermScreenCell c = pen_after(sgr);
            ASSERT_TRUE(VTERM_COLOR_IS_RGB(&c.fg)) << sgr.substr(1);
            ASSERT_TRUE(VTERM_COLOR_IS_RGB(&c.bg)) << sgr.substr(1);
            EXPECT_EQ(c.fg.rgb.red, vga[fg].r) << "fg " << fg;
            EXPECT_EQ(c.fg.rgb.green, vga[fg].g) << "fg " << fg;
            EXPECT_EQ(c.fg.rgb.blue, vga[fg].b) << "fg " << fg;
            EXPECT_EQ(c.bg.rgb.red, vga[bg].r) << "bg " << bg;
            EXPECT_EQ(c.bg.rgb.green, vga[bg].g) << "bg " << bg;
            EXPECT_EQ(c.bg.rgb.blue, vga[bg].b) << "bg " << bg;
        }
    }
}

// The parameters of the SGR sequence in s ("\x1b[0;7m" gives 0, 7).
std::vector<int> sgr_parameters(const std::string &s) {
    std::vector<int> params;
    EXPECT_TRUE(s.starts_with("\x1b[") && s.ends_with("m")) << s.substr(1);
    std::istringstream in(s.substr(2, s.size() - 3));
    for (std::string p; std::getline(in, p, ';');) {
        params.push_back(std::stoi(p));
    }
    return params;
}

// Monochrome: no colour at all, for every attribute, and the looks of the
// PC's monochrome adapter.
TEST(Sgr, MonochromeSetsNoColour) {
    for (int a = 0; a < 256; ++a) {
        std::string sgr;
        view::sgr::append(sgr, static_cast<Attr>(a), Palette::monochrome);
        for (const int p : sgr_parameters(sgr)) {
            EXPECT_FALSE((p >= 30 && p <= 49) || (p >= 90 && p <= 107))
                << "attribute " << a << ": " << sgr.substr(1);
        }
        const VTermScreenCell c = pen_after(sgr);
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) << a;
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) << a;
    }
}

TEST(Sgr, MonochromeLooks) {
    struct Look {
        Attr a;
        bool reverse, bold, underline, hidden, blink;
    };
    const std::array<Look, 10> cases = {{
        {0x07, false, false, false, false, false}, // light grey on black: normal
        {0x70, true, false, false, false, false},  // the pictures: reverse video
        {0x0F, false, true, false, false, false},  // the banner: bright white is bold
        {0x78, true, true, false, false, false},   // dark grey on light grey
        {0x00, false, false, false, true, false},  // black on black: nothing shows
        {0x01, false, false, true, false, false},  // blue on black: underlined
        {0x09, false, true, true, false, false},   // light blue: bold underlined
        {0x17, false, false, false, false, false}, // other backgrounds: normal
        {0x4E, false, true, false, false, false},  // yellow on red: bold
        {0xF0, true, false, false, false, true},   // blinking reverse
    }};
    for (const Look &l : cases) {
        std::string sgr;
        view::sgr::append(sgr, l.a, Palette::monochrome);
        const VTermScreenCell c = pen_after(sgr);
        SCOPED_TRACE("attribute " + std::to_string(int{l.a}) + ": " + sgr.substr(1));
        EXPECT_EQ(c.attrs.reverse != 0, l.reverse);
        EXPECT_EQ(c.attrs.bold != 0, l.bold);
        EXPECT_EQ(c.attrs.underline != 0, l.underline);
        // libvterm keeps no concealed attribute: SGR 8 itself.
        const std::vector<int> params = sgr_parameters(sgr);
        EXPECT_EQ(std::find(params.begin(), params.end(), 8) != params.end(), l.hidden);
        EXPECT_EQ(c.attrs.blink != 0, l.blink);
    }
}

TEST(Sgr, DefaultPenGivesTheTerminalsColours) {
    std::string sgr;
    view::sgr::append_reset(sgr);
    const VTermScreenCell c = pen_after(sgr);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
    EXPECT_FALSE(c.attrs.bold || c.attrs.underline || c.attrs.reverse || c.attrs.strike);
}

} // namespace
