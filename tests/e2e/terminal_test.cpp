// The terminal around the program: its modes taken for the run and given
// back at every way out, the cursor and the pen left as found, the cursor
// at the start of a fresh line below what is shown, and the keyboard read
// from the terminal whatever standard input is.
#include "harness.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace kaflo_test {
namespace {

enum class Ending { key_at_the_end, key_while_playing, sigterm, ctrl_c, sighup };

struct EndingCase {
    const char *name;
    Ending ending;
    int cursor_row; // where what follows starts, at column 0
};

class GivesTheTerminalBack : public testing::TestWithParam<EndingCase> {};

TEST_P(GivesTheTerminalBack, ModesCursorAndPenAsFound) {
    constexpr int pictures = 200; // more than are shown before the program is stopped
    const Ending ending = GetParam().ending;
    TempDir dir;
    const std::string file = dir.file(
        "anim.txt", ending == Ending::key_at_the_end ? many_pictures(2) : many_pictures(pictures));
    Kaflo k({file, "1"});
    ASSERT_TRUE(k.wait_until([](const Kaflo &r) { return playback_pictures(r).size() >= 2; },
                             "two pictures"));

    // While it plays, the program has the terminal in its own modes; this
    // is what makes the comparison at the end mean something.
    const std::optional<termios> playing = k.modes_now();
    ASSERT_TRUE(playing.has_value());
    EXPECT_EQ(playing->c_lflag & (ICANON | ECHO), 0U) << describe_modes(*playing);
    EXPECT_NE(playing->c_lflag & ISIG, 0U) << "Ctrl-C must still interrupt";
    EXPECT_FALSE(k.screen().cursor_visible());

    switch (ending) {
    case Ending::key_at_the_end:
        ASSERT_TRUE(k.wait_key_wait());
        k.type("x");
        break;
    case Ending::key_while_playing:
        k.type("x"); // seen by kbhit, taken by the getch after the loop
        break;
    case Ending::sigterm:
        k.send_signal(SIGTERM);
        break;
    case Ending::ctrl_c:
        k.type("\x03");
        break;
    case Ending::sighup:
        k.send_signal(SIGHUP);
        break;
    }
    ASSERT_TRUE(k.wait_exit());
    switch (ending) {
    case Ending::key_at_the_end:
    case Ending::key_while_playing:
        EXPECT_EQ(k.exit_status(), 0);
        break;
    case Ending::sigterm:
        EXPECT_EQ(k.end_signal(), SIGTERM);
        break;
    case Ending::ctrl_c:
        EXPECT_EQ(k.end_signal(), SIGINT);
        break;
    case Ending::sighup:
        EXPECT_EQ(k.end_signal(), SIGHUP);
        break;
    }

    const std::optional<termios> after = k.modes_now();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(same_modes(k.modes_before(), *after))
        << "before: " << describe_modes(k.modes_before()) << "\nafter:  " << describe_modes(*after);
    EXPECT_TRUE(k.screen().cursor_visible());
    EXPECT_EQ(k.screen().pen_fg(), Colour::terminal_default()) << k.screen().pen_fg().describe();
    EXPECT_EQ(k.screen().pen_bg(), Colour::terminal_default()) << k.screen().pen_bg().describe();
    EXPECT_EQ(k.screen().cursor().row, GetParam().cursor_row) << k.screen().grid().dump();
    EXPECT_EQ(k.screen().cursor().col, 0) << k.screen().grid().dump();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, GivesTheTerminalBack,
    testing::Values(EndingCase{"KeyAtTheEnd", Ending::key_at_the_end, banner_height},
                    EndingCase{"KeyWhilePlaying", Ending::key_while_playing, banner_height},
                    EndingCase{"Sigterm", Ending::sigterm, 1},
                    EndingCase{"CtrlC", Ending::ctrl_c, 1},
                    EndingCase{"Sighup", Ending::sighup, 1}),
    [](const testing::TestParamInfo<EndingCase> &info) { return std::string(info.param.name); });

// The failure screens give the terminal back as well, the cursor below
// the usage text; on a terminal too short for it, on the last row after a
// line end, so that nothing shown is written over.
TEST(GivesTheTerminalBackAfterAFailure, UsageScreen) {
    constexpr int usage_end = 21; // the banner and the usage text
    for (const int rows : {screen_rows, 10}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        Options o;
        o.rows = rows;
        Kaflo k(o);
        ASSERT_TRUE(k.wait_exit());
        EXPECT_EQ(k.exit_status(), failure_status);
        const std::optional<termios> after = k.modes_now();
        ASSERT_TRUE(after.has_value());
        EXPECT_TRUE(same_modes(k.modes_before(), *after))
            << "before: " << describe_modes(k.modes_before())
            << "\nafter:  " << describe_modes(*after);
        EXPECT_TRUE(k.screen().cursor_visible());
        EXPECT_EQ(k.screen().cursor().row, std::min(usage_end, rows - 1));
        EXPECT_EQ(k.screen().cursor().col, 0);
        EXPECT_EQ(k.screen().row_text(rows - 1), "") << k.screen().grid().dump();
        EXPECT_EQ(k.screen().scrollback().size(), rows < usage_end ? 1U : 0U);
    }
}

TEST(GivesTheTerminalBackAfterAFailure, OpenError) {
    Kaflo k({"/nonexistent/anim.txt", "1"});
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), failure_status);
    EXPECT_TRUE(k.screen().cursor_visible());
    // Below the message, which follows the banner.
    EXPECT_EQ(k.screen().cursor().row, banner_height + 1) << k.screen().grid().dump();
    EXPECT_EQ(k.screen().cursor().col, 0);
}

// Standard input is not the keyboard, whether it holds unrelated bytes or
// is the animation itself (kaflo /dev/stdin 1 < anim.txt): the whole file
// plays, and the key typed on the terminal ends it.
TEST(Keyboard, ReadFromTheTerminalWhenStandardInputIsAFile) {
    for (const bool animation_on_stdin : {false, true}) {
        SCOPED_TRACE(animation_on_stdin ? "the animation on stdin" : "other bytes on stdin");
        TempDir dir;
        const std::string anim = dir.file("anim.txt", many_pictures(3));
        Options o;
        o.args = {animation_on_stdin ? "/dev/stdin" : anim, "1"};
        o.stdin_path = animation_on_stdin ? anim : dir.file("stdin.txt", "keys not typed\n");
        Kaflo k(o);
        ASSERT_TRUE(k.wait_key_wait());
        k.type("x");
        ASSERT_TRUE(k.wait_exit());
        EXPECT_EQ(k.exit_status(), 0);
        const std::vector<Grid> shown = playback_pictures(k);
        ASSERT_EQ(shown.size(), 4U); // three pictures and the empty one at the end
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(shown[static_cast<std::size_t>(i)].row_text(0),
                      "picture " + std::to_string(i + 1));
        }
    }
}

// A key that the terminal sends as several bytes (an arrow key: ESC [ A)
// ends the player, which takes its first byte only. The rest must not stay
// behind for the shell to read: it would land on the prompt.
TEST(Keyboard, AnArrowKeyThatEndsThePlayerLeavesNothingToRead) {
    constexpr std::string_view up = "\x1b[A";
    for (const bool at_the_end : {false, true}) {
        SCOPED_TRACE(at_the_end ? "the key at the end" : "the key during playback");
        TempDir dir;
        Kaflo k({dir.file("anim.txt", many_pictures(at_the_end ? 2 : 500)), "1"});
        if (at_the_end) {
            ASSERT_TRUE(k.wait_key_wait());
        } else {
            ASSERT_TRUE(k.wait_until(
                [](const Kaflo &r) { return playback_pictures(r).size() >= 2; }, "two pictures"));
        }
        k.type(up);
        ASSERT_TRUE(k.wait_exit());
        EXPECT_EQ(k.exit_status(), success_status);
        EXPECT_TRUE(shows_banner(k.screen().grid())) << k.screen().grid().dump();
        EXPECT_EQ(k.unread_input(), "") << "left on the terminal for the next program";
    }
}

// A negative rate gives a negative pause, which the clock takes as a 16-bit
// unsigned count: -1 is -1000 ms, a pause of 64536 ms; -100 is -10 ms, a
// pause of 65526 ms. Taken as it stands, it would be 1 s or 10 ms.
class NegativeRate : public testing::TestWithParam<const char *> {};

TEST_P(NegativeRate, PausesOverAMinuteAfterEveryPicture) {
    TempDir dir;
    Kaflo k({dir.file("anim.txt", "first\nsecond\n"), "1", GetParam()});
    ASSERT_TRUE(k.wait_until(
        [](const Kaflo &r) { return playback_pictures(r).size() == 1 && in_pause(r.pid()); },
        "the first pause"));
    // Longer than either short pause; far shorter than the right one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    k.drain();
    EXPECT_EQ(playback_pictures(k).size(), 1U) << k.screen().grid().dump();
    EXPECT_EQ(k.screen().row_text(0), "first");
    EXPECT_TRUE(in_pause(k.pid()));
    k.send_signal(SIGTERM);
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.end_signal(), SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Rates, NegativeRate, testing::Values("-1", "-100"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string("Minus") + (info.param + 1);
                         });

// A resize comes in the middle of a pause of over a minute (a rate of -1):
// the program draws the same picture again at once, at the new size, and
// goes back to the same pause.
TEST(Pause, AResizeNeitherEndsNorShortensIt) {
    TempDir dir;
    Kaflo k({dir.file("anim.txt", "first\nsecond\n"), "1", "-1"});
    ASSERT_TRUE(k.wait_until(
        [](const Kaflo &r) { return playback_pictures(r).size() == 1 && in_pause(r.pid()); },
        "the first pause"));
    k.resize(30, 100);
    ASSERT_TRUE(k.wait_until(
        [](const Kaflo &r) { return !signal_pending(r.pid(), SIGWINCH) && in_pause(r.pid()); },
        "the resize taken, and the pause again"));
    ASSERT_TRUE(k.wait_until([](const Kaflo &r) { return playback_pictures(r).size() >= 2; },
                             "the picture drawn again"));
    k.drain();
    ASSERT_EQ(playback_pictures(k).size(), 2U) << k.screen().grid().dump();
    const Grid again = k.pictures().back();
    EXPECT_EQ(again.cols, 100);
    EXPECT_EQ(again.row_text(0), "first");
    EXPECT_EQ(again.row_text(1), "");
    EXPECT_TRUE(in_pause(k.pid()));
    k.send_signal(SIGTERM);
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.end_signal(), SIGTERM);
}

} // namespace
} // namespace kaflo_test
