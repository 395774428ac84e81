// Remote clients that misbehave: one that vanishes (killed, its connection
// reset, its network gone quiet) leaves no player and no session behind; one
// that stops the output holds the player in a write, and loses no picture
// once it goes on; one that claims any window size costs no more than the
// largest screen.
#include "sandbox.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace kaflo_ssh {
namespace {

using namespace std::chrono_literals;
using kaflo_test::Grid;
using kaflo_test::Kaflo;

// What sshd takes to let a silent client go, with the sandbox's interval of
// one second: OpenSSH 9.2 takes about twice ClientAliveCountMax (2) plus one
// intervals; and some to spare.
constexpr auto quiet_client_limit = 15s;
constexpr auto vanished_client_limit = 10s;

// The text mode is never larger than this, whatever the terminal claims.
constexpr std::size_t max_cells = std::size_t{400} * 200;
// Generous for a picture redrawn whole, every cell with its own pen.
constexpr std::size_t max_bytes_per_cell = 8;

testing::AssertionResult wait_blocked_in(pid_t pid, long syscall_nr) {
    const auto end = std::chrono::steady_clock::now() + 1ms * Kaflo::timeout_ms;
    while (blocked_in(pid) != syscall_nr) {
        if (std::chrono::steady_clock::now() > end) {
            return testing::AssertionFailure() << "process " << pid << " is in system call "
                                               << blocked_in(pid) << ", not " << syscall_nr;
        }
        std::this_thread::sleep_for(10ms);
    }
    return testing::AssertionSuccess();
}

// The ProxyCommand relay of a viewer, its process id once it is connected.
// ssh starts it, so it ends with the viewer's client (the launcher's
// tree), stopped or not: a kill of the id here could reach whatever
// process has the id once the relay has gone (it goes at a reset).
class Proxy {
  public:
    Proxy() : pid_file_(dir_.path() / "proxy.pid") {}
    Proxy(const Proxy &) = delete;
    Proxy &operator=(const Proxy &) = delete;

    [[nodiscard]] std::vector<std::string> options() const {
        return {"-o", "ProxyCommand=" + kaflo_test::find_in_path("python3") + " " +
                          reset_proxy_script() + " %h %p " + pid_file_.string()};
    }
    testing::AssertionResult wait_connected() {
        for (int i = 0; i < 500 && pid_ <= 0; ++i) {
            pid_ = static_cast<pid_t>(std::atoi(kaflo_test::read_file(pid_file_).c_str()));
            std::this_thread::sleep_for(10ms);
        }
        return pid_ > 0 ? testing::AssertionSuccess()
                        : testing::AssertionFailure() << "the proxy never connected";
    }
    void signal(int sig) const { ::kill(pid_, sig); }

  private:
    kaflo_test::TempDir dir_;
    std::filesystem::path pid_file_;
    pid_t pid_ = -1;
};

// ------------------------------------------------------------ vanishing

enum class Vanish { killed, reset, gone_quiet, killed_while_stopped };

struct Case {
    const char *name;
    Vanish how;
};

class AVanishedClient : public testing::TestWithParam<Case> {};

TEST_P(AVanishedClient, LeavesNoPlayerAndNoSession) {
    Proxy proxy;
    const bool through_proxy =
        GetParam().how == Vanish::reset || GetParam().how == Vanish::gone_quiet;
    Kaflo k(viewer(through_proxy ? proxy.options() : std::vector<std::string>{}));
    ASSERT_TRUE(wait_playback(k, 2));
    pid_t player = -1;
    ASSERT_TRUE(wait_one_player(player));
    auto limit = vanished_client_limit;
    switch (GetParam().how) {
    case Vanish::killed:
        k.send_signal(SIGKILL);
        break;
    case Vanish::reset:
        ASSERT_TRUE(proxy.wait_connected());
        proxy.signal(SIGUSR1);
        break;
    case Vanish::gone_quiet:
        ASSERT_TRUE(proxy.wait_connected());
        proxy.signal(SIGSTOP);
        limit = quiet_client_limit;
        break;
    case Vanish::killed_while_stopped:
        k.type("\x13"); // Ctrl-S
        ASSERT_TRUE(wait_blocked_in(player, SYS_write));
        k.send_signal(SIGKILL);
        break;
    }
    EXPECT_TRUE(wait_nothing_left(limit));
}

INSTANTIATE_TEST_SUITE_P(Vanishing, AVanishedClient,
                         testing::Values(Case{"Killed", Vanish::killed},
                                         Case{"ConnectionReset", Vanish::reset},
                                         Case{"NetworkGoneQuiet", Vanish::gone_quiet},
                                         Case{"KilledWhileCtrlS", Vanish::killed_while_stopped}),
                         [](const testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------ a stopped output

TEST(StoppedOutput, CtrlSHoldsThePlayerInAWriteAndCtrlQLosesNoPicture) {
    Kaflo k(viewer({}));
    ASSERT_TRUE(wait_playback(k, 2));
    pid_t player = -1;
    ASSERT_TRUE(wait_one_player(player));
    k.type("\x13");
    ASSERT_TRUE(wait_blocked_in(player, SYS_write));
    k.type("\x11");
    ASSERT_TRUE(wait_playback(k, picture_count));
    const std::vector<Grid> shown = kaflo_test::playback_pictures(k);
    ASSERT_GE(shown.size(), static_cast<std::size_t>(picture_count));
    for (int p = 0; p < picture_count; ++p) {
        EXPECT_EQ(shown[static_cast<std::size_t>(p)].row_text(0), picture_row(p, 0));
    }
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_TRUE(wait_nothing_left(vanished_client_limit));
}

// ------------------------------------------------------------ window sizes

struct Claim {
    const char *name;
    int rows;
    int cols;
};

class AClaimedWindowSize : public testing::TestWithParam<Claim> {};

// The lie costs the host no more than the largest screen, and it hurts no one
// but the liar: once the client tells its true size again, its pictures are
// whole again.
TEST_P(AClaimedWindowSize, CostsABoundedScreenAndIsForgottenOnTheTruth) {
    Kaflo k(viewer({}));
    ASSERT_TRUE(wait_playback(k, 2));
    k.claim_size(GetParam().rows, GetParam().cols);
    const std::size_t claimed_at = k.pictures().size();
    const std::size_t bytes_at = k.output().size();
    ASSERT_TRUE(k.wait_pictures(claimed_at + 4));
    const std::size_t lied_to = k.pictures().size() - claimed_at;
    EXPECT_LE((k.output().size() - bytes_at) / lied_to, max_cells * max_bytes_per_cell);

    k.claim_size(kaflo_test::screen_rows, kaflo_test::screen_cols);
    ASSERT_TRUE(k.wait_pictures(k.pictures().size() + 3));
    const Grid &last = k.pictures().back();
    const std::string top = last.row_text(0);
    const int picture = top.size() > 10 ? std::atoi(top.substr(8, 2).c_str()) : -1;
    for (int r = 0; r < picture_height; ++r) {
        EXPECT_EQ(last.row_text(r), picture_row(picture, r)) << last.dump();
    }
    for (int r = picture_height; r < last.rows; ++r) {
        EXPECT_EQ(last.row_text(r), "") << last.dump();
    }
    EXPECT_TRUE(kaflo_test::is_playback(last)) << last.dump();
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_TRUE(kaflo_test::shows_banner(k.screen().grid())) << k.screen().grid().dump();
}

INSTANTIATE_TEST_SUITE_P(WindowSize, AClaimedWindowSize,
                         testing::Values(Claim{"Largest", 65535, 65535}, Claim{"Widest", 25, 65535},
                                         Claim{"Tallest", 65535, 80}, Claim{"None", 0, 0}),
                         [](const testing::TestParamInfo<Claim> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace kaflo_ssh
