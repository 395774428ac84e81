// The fixed screens: the banner with the usage text after a wrong command
// line, the banner with the message for a file that cannot be opened, and
// the numbers the command line accepts.
#include "harness.h"

#include <sys/stat.h>

namespace kaflo_test {
namespace {

// Checks rows [first, first + want.size()) of the screen against want.
void expect_rows(const Grid &g, int first, const std::vector<std::string> &want) {
    for (std::size_t i = 0; i < want.size(); ++i) {
        const int row = first + static_cast<int>(i);
        EXPECT_EQ(g.row_text(row), want[i]) << "row " << row + 1 << "\n" << g.dump();
    }
}

void expect_empty_from(const Grid &g, int first) {
    for (int row = first; row < g.rows; ++row) {
        EXPECT_EQ(g.row_text(row), "") << "row " << row + 1 << "\n" << g.dump();
    }
}

// Before the program first sets a colour, it draws in the terminal's own.
void expect_default_colours(const Grid &g) {
    EXPECT_TRUE(g.all_in(Colour::terminal_default(), Colour::terminal_default())) << g.dump();
}

struct UsageCase {
    const char *name;
    std::vector<std::string> args; // "FILE" stands for an existing animation
};

class UsageScreen : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageScreen, ShowsBannerThenUsageAndFails) {
    TempDir dir;
    const std::string file = dir.file("anim.txt", "a\nb\n");
    std::vector<std::string> args = GetParam().args;
    for (std::string &a : args) {
        if (a == "FILE") {
            a = file;
        }
    }
    Kaflo k(args);
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), failure_status);

    const Grid g = k.screen().grid();
    expect_rows(g, 0, banner_rows());
    expect_rows(g, banner_height, usage_rows());
    expect_empty_from(g, banner_height + static_cast<int>(usage_rows().size()));
    expect_default_colours(g);
    // The rule starts in column 16 (0-based), logo, title and contact in 24.
    EXPECT_EQ(g.cell(0, 15).text, " ");
    EXPECT_EQ(g.cell(0, 16).text, "-");
    EXPECT_EQ(g.cell(2, 24).text, ".");
    EXPECT_EQ(g.cell(9, 24).text, "-");
    EXPECT_EQ(g.cell(11, 25).text, "k");
    // The usage text's accented letter is code page 437's 0x82.
    EXPECT_EQ(g.cell(18, 43).text, "\u00e9");
    EXPECT_TRUE(k.screen().cursor_visible());
    // No playback picture came first.
    EXPECT_TRUE(playback_pictures(k).empty());
}

INSTANTIATE_TEST_SUITE_P(WrongCommandLines, UsageScreen,
                         testing::Values(UsageCase{"NoArgument", {}},
                                         UsageCase{"OneArgument", {"FILE"}},
                                         UsageCase{"FourArguments", {"FILE", "5", "10", "x"}},
                                         UsageCase{"FiveArguments", {"FILE", "5", "10", "x", "y"}},
                                         UsageCase{"HeightNotANumber", {"FILE", "abc"}},
                                         UsageCase{"HeightEmpty", {"FILE", ""}},
                                         UsageCase{"HeightOnlySpaces", {"FILE", "   "}},
                                         UsageCase{"HeightTooLarge", {"FILE", "99999"}},
                                         UsageCase{"HeightTooSmall", {"FILE", "-32769"}},
                                         UsageCase{"RateNotANumber", {"FILE", "5", "abc"}},
                                         UsageCase{"RateEmpty", {"FILE", "5", ""}},
                                         UsageCase{"RateTooLarge", {"FILE", "5", "99999"}}),
                         [](const testing::TestParamInfo<UsageCase> &info) {
                             return std::string(info.param.name);
                         });

struct OpenCase {
    const char *name;
    std::string file; // inside the test's directory
    bool make_directory;
    std::string shown; // how the name ends on the screen
};

class OpenError : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenError, ShowsBannerThenNameAndFails) {
    TempDir dir;
    const std::string path = (dir.path() / GetParam().file).string();
    if (GetParam().make_directory) {
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    }
    Kaflo k(std::vector<std::string>{path, "5"});
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), failure_status);

    const Grid g = k.screen().grid();
    expect_rows(g, 0, banner_rows());
    const std::string shown_path = dir.path().string() + "/" + GetParam().shown;
    EXPECT_EQ(g.row_text(banner_height), "Impossible d'ouvrir " + shown_path + "!") << g.dump();
    expect_empty_from(g, banner_height + 1);
    expect_default_colours(g);
    EXPECT_TRUE(playback_pictures(k).empty());
}

INSTANTIATE_TEST_SUITE_P(
    FilesThatCannotBeOpened, OpenError,
    testing::Values(OpenCase{"Missing", "missing.txt", false, "missing.txt"},
                    OpenCase{"Directory", "adir", true, "adir"},
                    // The name is drawn byte by byte in code page 437.
                    OpenCase{"NameInCodePage437", "caf\x82.txt", false, "caf\u00e9.txt"}),
    [](const testing::TestParamInfo<OpenCase> &info) { return std::string(info.param.name); });

struct NumberCase {
    const char *name;
    std::string height;
    std::string rate; // "" for none
    int lines_shown;  // in the first picture
};

class AcceptedNumbers : public testing::TestWithParam<NumberCase> {};

// A number ends at the first character that is not part of it; the picture
// height then decides how many lines the first picture holds.
TEST_P(AcceptedNumbers, FirstPictureHoldsThatManyLines) {
    TempDir dir;
    std::string text;
    constexpr int file_lines = 30;
    for (int i = 1; i <= file_lines; ++i) {
        text += "line" + std::to_string(i) + "\n";
    }
    std::vector<std::string> args = {dir.file("anim.txt", text), GetParam().height};
    if (!GetParam().rate.empty()) {
        args.push_back(GetParam().rate);
    }
    Kaflo k(args);
    ASSERT_TRUE(k.wait_until([](const Kaflo &r) { return !playback_pictures(r).empty(); },
                             "the first playback picture"));
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);

    const Grid first = playback_pictures(k).front();
    const int n = GetParam().lines_shown;
    for (int row = 0; row < n; ++row) {
        EXPECT_EQ(first.row_text(row), "line" + std::to_string(row + 1)) << first.dump();
    }
    for (int row = n; row < first.rows; ++row) {
        EXPECT_EQ(first.row_text(row), "") << "row " << row + 1 << "\n" << first.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLineNumbers, AcceptedNumbers,
                         testing::Values(NumberCase{"TrailingLetters", "12abc", "", 12},
                                         NumberCase{"LeadingSpaceAndPlus", " +5", "", 5},
                                         NumberCase{"HexIsZero", "0x10", "", 0},
                                         NumberCase{"ExponentStops", "1e3", "", 1},
                                         NumberCase{"RateWithTrailingLetters", "3", "12abc", 3},
                                         NumberCase{"NegativeHeight", "-4", "", 0}),
                         [](const testing::TestParamInfo<NumberCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace kaflo_test
