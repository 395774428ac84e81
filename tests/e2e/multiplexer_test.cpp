// The player inside a real terminal multiplexer, GNU screen, itself in the
// test's pseudo-terminal: what reaches the outer terminal goes through
// screen's own model of the window, which does not fill erased cells with
// the current background. The pictures and the banner must still be
// coloured over the whole window.
#include "harness.h"

#include <unistd.h>

#include <chrono>
#include <memory>

namespace kaflo_test {
namespace {

constexpr int poll_slice_ms = 20;

const char *screen_binary() {
    for (const char *p : {"/usr/bin/screen", "/bin/screen"}) {
        if (::access(p, X_OK) == 0) {
            return p;
        }
    }
    return nullptr;
}

// GNU screen in the test's terminal, running the player in its one window.
// screen leaves its session to a SCREEN process of its own, which outlives
// the one started here: the launcher ends it with the rest of its tree.
class InScreen {
  public:
    InScreen(const TempDir &dir, std::vector<std::string> args)
        : emulator_(screen_rows, screen_cols) {
        const std::string rc =
            dir.file("screenrc", "startup_message off\nzombie qr\naltscreen off\n"
                                 "hardstatus off\ndefbce off\n");
        std::filesystem::create_directory(dir.path() / "sockets");
        std::filesystem::permissions(dir.path() / "sockets", std::filesystem::perms::owner_all);
        PtyCommand command;
        command.argv = {screen_binary(), "-c", rc, "-T", "screen", kaflo_binary()};
        command.argv.insert(command.argv.end(), args.begin(), args.end());
        command.env = {"TERM=xterm-256color", "HOME=" + dir.path().string(),
                       "SCREENDIR=" + (dir.path() / "sockets").string(), "PATH=/usr/bin:/bin"};
        command.rows = screen_rows;
        command.cols = screen_cols;
        pty_ = std::make_unique<PtyProcess>(std::move(command));
    }

    void type(std::string_view keys) const { ASSERT_TRUE(write_all(pty_->master(), keys)); }

    template <typename F> testing::AssertionResult wait_for(F done, std::string_view what) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(Kaflo::timeout_ms);
        char buf[65536];
        while (std::chrono::steady_clock::now() < end) {
            if (done(emulator_.grid())) {
                return testing::AssertionSuccess();
            }
            if (wait_readable(pty_->master(), poll_slice_ms)) {
                const ssize_t n = ::read(pty_->master(), buf, sizeof buf);
                if (n > 0) {
                    emulator_.feed({buf, static_cast<std::size_t>(n)});
                }
            }
        }
        return testing::AssertionFailure() << "timed out waiting for " << what << "; the screen:\n"
                                           << emulator_.grid().dump();
    }

  private:
    Emulator emulator_;
    std::unique_ptr<PtyProcess> pty_;
};

// The playback colour over every cell of the window but screen's own last
// rows (none here: no status line).
bool coloured_over(const Grid &g, const Colour &fg, const Colour &bg, int rows) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < g.cols; ++c) {
            const Cell &cell = g.cell(r, c);
            if (cell.bg != bg || (cell.text != " " && cell.fg != fg)) {
                return false;
            }
        }
    }
    return true;
}

TEST(GnuScreen, PicturesAndBannerColouredOverTheWholeWindow) {
    if (screen_binary() == nullptr) {
        GTEST_SKIP() << "GNU screen is not installed (Debian package screen)";
    }
    TempDir dir;
    std::string file;
    for (int p = 1; p <= 3; ++p) {
        for (int l = 0; l < 5; ++l) {
            file += "picture " + std::to_string(p) + " line " + std::to_string(l) + "\n";
        }
    }
    InScreen s(dir, {dir.file("anim.txt", file), "5", "100"});
    // The file ends with its empty picture, and the key wait.
    ASSERT_TRUE(s.wait_for(
        [](const Grid &g) {
            return g.row_text(0).empty() && coloured_over(g, black16, grey16, screen_rows);
        },
        "the empty last picture, grey over the whole window"));
    s.type(" ");
    // Where screen has scrolled its window by a row after the player's end,
    // the banner starts one row higher.
    ASSERT_TRUE(s.wait_for(
        [](const Grid &g) {
            return (g.row_text(2) == banner_rows()[2] &&
                    coloured_over(g, white16, black16, banner_height)) ||
                   (g.row_text(1) == banner_rows()[2] &&
                    coloured_over(g, white16, black16, banner_height - 1));
        },
        "the banner in white on black"));
}

TEST(GnuScreen, PictureTextInPlaybackColours) {
    if (screen_binary() == nullptr) {
        GTEST_SKIP() << "GNU screen is not installed (Debian package screen)";
    }
    TempDir dir;
    InScreen s(dir,
               {dir.file("anim.txt", "short\n\n" + std::string(60, 'w') + "\nend"), "4", "10"});
    ASSERT_TRUE(s.wait_for(
        [](const Grid &g) {
            return g.row_text(0) == "short" && g.row_text(2) == std::string(60, 'w') &&
                   g.row_text(3) == "end" && coloured_over(g, black16, grey16, screen_rows);
        },
        "the picture, grey over the whole window"));
    s.type(" ");
}

} // namespace
} // namespace kaflo_test
