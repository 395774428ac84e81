// Job control: Ctrl-Z stops the player as a shell's job, with the terminal
// given back, and the continue takes up the playback where it stopped.
#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace kaflo_test {
namespace {

Options job_playing(std::vector<std::string> args) {
    Options o;
    o.args = std::move(args);
    o.as_job = true;
    return o;
}

testing::AssertionResult has_original_modes(const Kaflo &k) {
    const std::optional<termios> modes = k.modes_now();
    if (!modes) {
        return testing::AssertionFailure() << "no terminal modes";
    }
    if (!same_modes(*modes, k.modes_before()) || (modes->c_lflag & ICANON) == 0 ||
        (modes->c_lflag & ECHO) == 0) {
        return testing::AssertionFailure()
               << describe_modes(*modes) << " instead of " << describe_modes(k.modes_before());
    }
    return testing::AssertionSuccess();
}

bool stopped(const Kaflo &k) {
    return is_stopped(k.pid());
}

TEST(JobControl, CtrlZStopsWithTerminalGivenBackThenContinuesWithTheNextPicture) {
    TempDir dir;
    const std::string file = dir.file("anim.txt", counted_lines(2000, "frame"));
    Kaflo k(job_playing({file, "1", "20"}));
    ASSERT_TRUE(k.wait_until([](const Kaflo &r) { return r.screen().row_text(0) >= "frame 0003"; },
                             "the fourth picture"));

    k.type(std::string(1, ctrl_z)); // the terminal sends SIGTSTP to the job
    ASSERT_TRUE(k.wait_until(stopped, "the stop"));
    // Stopped: the shell gets the terminal as it was, cursor shown.
    EXPECT_TRUE(has_original_modes(k));
    EXPECT_TRUE(k.wait_until([](const Kaflo &r) { return r.screen().cursor_visible(); },
                             "the cursor shown"));
    // The shell's notice goes on a fresh line below the one-row picture.
    EXPECT_EQ(k.screen().cursor().row, 1);
    EXPECT_EQ(k.screen().cursor().col, 0);
    const std::string last_before_stop = k.screen().row_text(0);

    k.send_signal(SIGCONT);
    // It takes the terminal back and goes on with the next pictures.
    ASSERT_TRUE(k.wait_until(
        [&](const Kaflo &r) { return !stopped(r) && r.screen().row_text(0) > last_before_stop; },
        "a picture after the continue"));
    EXPECT_TRUE(k.wait_until([](const Kaflo &r) { return !r.screen().cursor_visible(); },
                             "the cursor hidden again"));
    const std::optional<termios> playing = k.modes_now();
    ASSERT_TRUE(playing.has_value());
    EXPECT_EQ(playing->c_lflag & (ICANON | ECHO), 0U);
    expect_key_ends_with_banner(k);
}

// A read from a FIFO whose writer has gone quiet is a wait too: Ctrl-Z must
// stop the program there as anywhere else.
TEST(JobControl, CtrlZStopsWhileTheFileKeepsTheReadWaiting) {
    TempDir dir;
    const std::string fifo = dir.fifo("slow");
    Kaflo k(job_playing({fifo, "1", "1000"}));
    int w = -1;
    ASSERT_TRUE(open_fifo_writer(k, fifo, w));
    ASSERT_EQ(::write(w, "first\n", 6), 6);
    ASSERT_TRUE(k.wait_until([](const Kaflo &r) { return r.screen().row_text(0) == "first"; },
                             "the first line"));
    k.type(std::string(1, ctrl_z));
    const bool stopped_in_the_read = k.wait_until(stopped, "the stop");
    if (!stopped_in_the_read) {
        // The stop is only held back: it comes once the read returns, and
        // the program must be continued from it to end the test.
        ::close(w);
        w = -1;
        EXPECT_TRUE(k.wait_until(stopped, "the stop after the read"));
    }
    k.send_signal(SIGCONT);
    if (w >= 0) {
        ::close(w);
    }
    EXPECT_TRUE(stopped_in_the_read)
        << "Ctrl-Z did not stop the player while its read waited on the FIFO";
    ASSERT_TRUE(k.wait_until([](const Kaflo &r) { return !stopped(r); }, "the continue"));
    expect_key_ends_with_banner(k);
}

} // namespace
} // namespace kaflo_test
