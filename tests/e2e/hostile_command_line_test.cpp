// Command lines meant to break the player: names that would reach the
// terminal as control sequences, heights and rates that are barely numbers.
#include "harness.h"

#include <cstdio>

namespace kaflo_test {
namespace {

using Args = std::vector<std::string>;

// Names that do not exist, printed in the open error: they cannot reach the
// terminal as control or escape sequences.
struct BadName {
    const char *label;
    std::string name;
    std::vector<std::string> rows; // from row 15 on
};

class HostileName : public testing::TestWithParam<BadName> {};

TEST_P(HostileName, OpenErrorShowsItNeutralised) {
    Kaflo k(Args{GetParam().name, "1"});
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), failure_status);
    const Grid g = k.screen().grid();
    EXPECT_TRUE(shows_banner(g)) << g.dump();
    for (std::size_t i = 0; i < GetParam().rows.size(); ++i) {
        EXPECT_EQ(g.row_text(banner_height + static_cast<int>(i)), GetParam().rows[i]) << g.dump();
    }
    EXPECT_TRUE(g.all_in(Colour::terminal_default(), Colour::terminal_default())) << g.dump();
    EXPECT_EQ(k.screen().title_changes(), 0);
    EXPECT_TRUE(k.screen().cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileName,
    testing::Values(
        BadName{"Spaces", "no such file", {"Impossible d'ouvrir no such file!"}},
        BadName{"LineFeed", "two\nlines", {"Impossible d'ouvrir two", "lines!", ""}},
        BadName{"EraseScreen", "\x1b[2J\x1b[Hgone", {"Impossible d'ouvrir \u2190[2J\u2190[Hgone!"}},
        // BEL rings, as it does on the PC: no glyph.
        BadName{"TitleAndBell", "\x1b]0;pwned\x07x", {"Impossible d'ouvrir \u2190]0;pwnedx!"}},
        BadName{"C1Csi",
                "\xc2\x9b"
                "2J",
                {"Impossible d'ouvrir \u252c\u00a22J!"}}),
    [](const testing::TestParamInfo<BadName> &info) { return std::string(info.param.label); });

// Heights and rates that are barely numbers.
struct NumberCase {
    const char *label;
    std::string height;
    std::string rate;
    int last_first_row; // the first row of the final picture: line number shown, -1 usage, -2 blank
};

class HostileNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(HostileNumber, GivesItsScreen) {
    TempDir dir;
    // Ten lines, the last without a line end: the final picture stays.
    std::string lines = counted_lines(10, "line");
    lines.pop_back();
    const std::string file = dir.file("ten.txt", lines);
    const NumberCase &c = GetParam();
    Kaflo k(Args{file, c.height, c.rate});
    if (c.last_first_row == -1) {
        ASSERT_TRUE(k.wait_exit());
        EXPECT_EQ(k.exit_status(), failure_status);
        EXPECT_TRUE(shows_banner(k.screen().grid())) << k.screen().grid().dump();
        EXPECT_EQ(k.screen().grid().row_text(banner_height), usage_rows().front());
        return;
    }
    if (c.last_first_row == -2) {
        // A height of 0: blank pictures until a key.
        ASSERT_TRUE(k.wait_pictures(2));
        EXPECT_TRUE(k.pictures().back().blank_in(black16, grey16)) << k.pictures().back().dump();
    } else {
        ASSERT_TRUE(k.wait_key_wait());
        const Grid &g = k.pictures().back();
        char want[16];
        std::snprintf(want, sizeof want, "line %04d", c.last_first_row);
        EXPECT_EQ(g.row_text(0), want) << g.dump();
        EXPECT_EQ(g.row_text(9 - c.last_first_row), "line 0009") << g.dump();
        EXPECT_EQ(g.row_text(10 - c.last_first_row), "") << g.dump();
    }
    expect_key_ends_with_banner(k);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, HostileNumber,
    testing::Values(NumberCase{"HeightTooLarge", "99999", "1000", -1},
                    NumberCase{"HeightEmpty", "", "1000", -1},
                    NumberCase{"RateTooLarge", "3", "99999", -1},
                    NumberCase{"RateEmpty", "3", "", -1},
                    NumberCase{"HeightMinusZero", "-0", "1000", -2},
                    NumberCase{"HeightHex", "0x10", "1000", -2},
                    NumberCase{"HeightPlusSeven", "+7", "1000", 7}, // pictures 0-6, 7-9
                    NumberCase{"HeightExponent", "1e3", "1000", 9}, // one line a picture
                    NumberCase{"RateMinusZero", "4", "-0", 8},      // 100 ms
                    NumberCase{"RatePlusSeven", "4", "+7", 8},      // 142 ms
                    NumberCase{"RateHex", "4", "0x10", 8},          // 0: 100 ms
                    NumberCase{"RateExponent", "5", "1e3", 5}),     // 1 a second
    [](const testing::TestParamInfo<NumberCase> &info) { return std::string(info.param.label); });

} // namespace
} // namespace kaflo_test
