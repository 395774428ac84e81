// The terminal taken away in the middle of playback: a hang-up signal, and
// the terminal closed under the player, with or without nohup.
#include "harness.h"

#include <csignal>

namespace kaflo_test {
namespace {

using Args = std::vector<std::string>;

TEST(HangUp, SighupMidPlaybackEndsItAndGivesTheTerminalBack) {
    TempDir dir;
    const std::string file = dir.file("anim.txt", counted_lines(2000, "frame"));
    Kaflo k(Args{file, "1", "20"});
    ASSERT_TRUE(k.wait_pictures(2));
    k.send_signal(SIGHUP);
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.end_signal(), SIGHUP);
    EXPECT_TRUE(k.screen().cursor_visible());
    const std::optional<termios> modes = k.modes_now();
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(same_modes(*modes, k.modes_before()));
}

struct Ending {
    std::optional<int> status;
    std::optional<int> signal;
};

// Plays a long animation, closes the terminal in the middle of it, and
// tells how the player ended.
Ending ending_after_closing_the_terminal(Options options) {
    TempDir dir;
    options.args = {dir.file("anim.txt", counted_lines(2000, "frame")), "1", "20"};
    Kaflo k(options);
    EXPECT_TRUE(k.wait_until([](const Kaflo &r) { return r.screen().row_text(0) == "frame 0001"; },
                             "the second picture"));
    k.close_terminal();
    EXPECT_TRUE(k.wait_exit()) << "the player went on after its terminal was closed";
    return {k.exit_status(), k.end_signal()};
}

TEST(HangUp, ClosingTheTerminalEndsThePlayback) {
    const Ending e = ending_after_closing_the_terminal({});
    // The hang-up signal, or the failed write: either ends it at once.
    EXPECT_TRUE(e.signal == SIGHUP || e.status == failure_status)
        << "status " << e.status.value_or(-1) << ", signal " << e.signal.value_or(0);
}

// Under nohup the hang-up signal is ignored: the failed write or key read
// must end the player by itself, at once, with the failure status.
TEST(HangUp, ClosingTheTerminalUnderNohupEndsItWithTheFailureStatus) {
    Options nohup;
    nohup.ignore_hangup = true;
    const Ending e = ending_after_closing_the_terminal(nohup);
    EXPECT_EQ(e.status, failure_status) << "signal " << e.signal.value_or(0);
}

} // namespace
} // namespace kaflo_test
