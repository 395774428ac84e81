// kaflo-make's command line and the player's timing it writes for.
#include "options.h"
#include "timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The vector comes by value because the pointers in argv lead into its strings, which have to be
// writable and stay put until parse_options returns. The program's name goes in before any pointer
// is taken, since an insertion moves the strings.
make::Options parse(std::vector<std::string> args) {
    args.insert(args.begin(), "kaflo-make");
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    // As for main, argv ends in a null pointer that the count leaves out: two arguments give a
    // count of 3 and four entries.
    argv.push_back(nullptr);
    return make::parse_options(static_cast<int>(args.size()), argv.data());
}

// An fps or a duration that was not given has to stay distinguishable from one that was, so both
// are tested for being unset, while start is simply 0.
TEST(MakeOptions, DefaultsFitTheScreen) {
    const make::Options o = parse({"in.mp4", "out.txt"});
    EXPECT_EQ(o.columns, 79);
    EXPECT_EQ(o.rows, 24);
    EXPECT_FALSE(o.fps);
    EXPECT_EQ(o.start, 0);
    EXPECT_FALSE(o.duration);
    EXPECT_EQ(o.fit, make::Fit::stretch);
    EXPECT_EQ(o.input, "in.mp4");
    EXPECT_EQ(o.output, "out.txt");
}

TEST(MakeOptions, ValuesAreTaken) {
    // Long and short spellings are mixed, and -0.25 has to be taken as a value in spite of its
    // leading dash. Times count in sixties from the right: 1:02.5 is 60 + 2.5 = 62.5 seconds,
    // 01:00:00 is 3600.
    const make::Options o =
        parse({"--size",   "40x12",    "-r",    "12",           "--start", "1:02.5",     "-t",
               "01:00:00", "--gamma",  "2.2",   "--brightness", "-0.25",   "--contrast", "1.5",
               "--invert", "--report", "--fit", "crop",         "a",       "b"});
    EXPECT_EQ(o.columns, 40);
    EXPECT_EQ(o.rows, 12);
    EXPECT_EQ(o.fps, 12);
    EXPECT_DOUBLE_EQ(o.start, 62.5);
    EXPECT_DOUBLE_EQ(*o.duration, 3600);
    EXPECT_DOUBLE_EQ(o.tone.gamma, 2.2);
    EXPECT_DOUBLE_EQ(o.tone.brightness, -0.25);
    EXPECT_DOUBLE_EQ(o.tone.contrast, 1.5);
    EXPECT_TRUE(o.tone.invert);
    EXPECT_TRUE(o.report);
    EXPECT_EQ(o.fit, make::Fit::crop);
}

struct Refused {
    std::vector<std::string> args;
    // A part of the message that tells this refusal from the others; the rest of the wording is
    // free to change.
    std::string says;
};

class MakeOptionsRefused : public testing::TestWithParam<Refused> {};

// Only a UsageError counts as a refusal: FAIL is reached when parse returns, and an exception of
// another type fails the test too.
TEST_P(MakeOptionsRefused, WithAMessage) {
    try {
        parse(GetParam().args);
        FAIL() << "accepted";
    } catch (const pc::UsageError &e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
    }
}

// The sizes 80x24 and 79x25 each go one past the default in one direction, so that each limit is
// met alone with its own message. 1001 does the same for the fps, and 1:60 for the seconds, which
// end below 60.
INSTANTIATE_TEST_SUITE_P(Cases, MakeOptionsRefused,
                         testing::Values(Refused{{"--size", "80x24", "a", "b"}, "wrap"},
                                         Refused{{"--size", "79x25", "a", "b"}, "scroll"},
                                         Refused{{"--size", "0x10", "a", "b"}, "COLUMNSxROWS"},
                                         Refused{{"--size", "10", "a", "b"}, "COLUMNSxROWS"},
                                         Refused{{"--size", "-5x10", "a", "b"}, "COLUMNSxROWS"},
                                         Refused{{"--fps", "0", "a", "b"}, "1 to 1000"},
                                         Refused{{"--fps", "1001", "a", "b"}, "1 to 1000"},
                                         Refused{{"--fps", "2.5", "a", "b"}, "1 to 1000"},
                                         Refused{{"--start", "1:60", "a", "b"}, "a time"},
                                         Refused{{"--start", "-1", "a", "b"}, "a time"},
                                         Refused{{"--start", "nan", "a", "b"}, "a time"},
                                         Refused{{"--duration", "0", "a", "b"}, "above 0"},
                                         Refused{{"--gamma", "0", "a", "b"}, "0.1 to 10"},
                                         Refused{{"--brightness", "2", "a", "b"}, "-1 to 1"},
                                         Refused{{"--contrast", "inf", "a", "b"}, "0 to 10"},
                                         Refused{{"--fit", "fill", "a", "b"}, "pad or crop"},
                                         Refused{{"--bogus", "a", "b"}, "unknown option"},
                                         Refused{{"--fps"}, "needs a value"},
                                         Refused{{"a"}, "INPUT and an OUTPUT"},
                                         Refused{{"a", "b", "c"}, "too many"}));

TEST(MakeOptions, HelpAndVersionStopTheChecks) {
    // The size after --help would be refused if it were still checked, and neither line names an
    // input or an output.
    EXPECT_TRUE(parse({"--size", "1x1", "--help", "--size", "999x999"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
}

struct Rate {
    double rate;
    int fps;
};

class FpsForRate : public testing::TestWithParam<Rate> {};

// The pause the player makes of the fps comes nearest the source's frame.
TEST_P(FpsForRate, NearestPause) {
    EXPECT_EQ(make::fps_for_rate(GetParam().rate), GetParam().fps);
}

// The pause is 1000 / fps in whole milliseconds, rounded down: 59 and 60 fps both give 16 ms, 58
// gives 17. Where several fps share the nearest pause, the one closest to the rate is expected, so
// 1000 stays 1000 though 501 also pauses 1 ms. Rates beyond the range end at 1 or 1000, and a rate
// of zero or less gives 10.
INSTANTIATE_TEST_SUITE_P(Cases, FpsForRate,
                         testing::Values(Rate{25, 25}, Rate{30, 30}, Rate{30000.0 / 1001, 30},
                                         Rate{24, 24}, Rate{24000.0 / 1001, 24},
                                         // 16.7 ms: 17 ms is the nearest pause, 56 to 58 fps
                                         Rate{60, 58}, Rate{10, 10}, Rate{0.5, 1}, Rate{1000, 1000},
                                         Rate{5000, 1000}, Rate{0, 10}, Rate{-3, 10}));

} // namespace
