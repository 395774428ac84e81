// The PC text attribute: how the colour settings change it.
#include "pc/attr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pc::attr::Attr;

struct Change {
    Attr before;
    int c;
    Attr after;
};

TEST(Attribute, BackgroundKeepsForegroundAndBlinkAndTakesThreeBits) {
    const std::array<Change, 9> cases = {{
        {0x07, 15, 0x77},     // 15 reaches the screen as light grey
        {0x07, 1, 0x17},      //
        {0x70, 0, 0x00},      //
        {0x8F, 4, 0xCF},      // blink kept
        {0xFF, 0, 0x8F},      //
        {0x00, 8, 0x00},      // bit 3 of c is dropped
        {0x0A, -1, 0x7A},     // negative: low bits all set
        {0x0A, 0x7FFF, 0x7A}, // large: low three bits only
        {0x0A, 259, 0x3A},    // 259 = 0x103
    }};
    for (const Change &t : cases) {
        EXPECT_EQ(pc::attr::with_background(t.before, t.c), t.after)
            << "attribute " << int{t.before} << ", textbackground(" << t.c << ")";
    }
}

TEST(Attribute, ForegroundKeepsBackgroundAndSetsBlinkFromBitSeven) {
    const std::array<Change, 9> cases = {{
        {0x77, 0, 0x70},        //
        {0x70, 15, 0x7F},       //
        {0x07, 4 | 0x80, 0x84}, // blink set by c
        {0xF7, 1, 0x71},        // blink cleared, background stays
        {0x00, 0x1F, 0x0F},     // bit 4 of c is dropped
        {0x00, 0x70, 0x00},     // bits 4-6 of c are dropped
        {0x30, -1, 0xBF},       // negative: foreground 15 and blink
        {0x30, 0x7FFF, 0xBF},   //
        {0x30, 0x105, 0x35},    // bit 8 of c is dropped
    }};
    for (const Change &t : cases) {
        EXPECT_EQ(pc::attr::with_foreground(t.before, t.c), t.after)
            << "attribute " << int{t.before} << ", textcolor(" << t.c << ")";
    }
}

// Whatever the console held before, the player's two colour settings give
// the same attributes.
TEST(Attribute, PlaybackAndEndColoursFromEveryStart) {
    static_assert(pc::attr::with_foreground(pc::attr::with_background(pc::attr::start, 15), 0) ==
                  0x70);
    for (int start = 0; start < 256; ++start) {
        const auto a = static_cast<Attr>(start);
        EXPECT_EQ(pc::attr::with_foreground(pc::attr::with_background(a, 15), 0), 0x70) << start;
        EXPECT_EQ(pc::attr::with_foreground(pc::attr::with_background(a, 0), 15), 0x0F) << start;
    }
}

} // namespace
