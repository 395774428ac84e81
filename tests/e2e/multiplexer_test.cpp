// The player inside a real terminal multiplexer, GNU screen, itself in the
// test's pseudo-terminal: what reaches the outer terminal goes through
// screen's own model of the window, which does not fill erased cells with
// the current background. The pictures and the banner must still be
// coloured over the whole window.
#include "harness.h"

#include <unistd.h>

#include <filesystem>

namespace kaflo_test {
namespace {

const char *screen_binary() {
    for (const char *p : {"/usr/bin/screen", "/bin/screen"}) {
        if (::access(p, X_OK) == 0) {
            return p;
        }
    }
    return nullptr;
}

// GNU screen in the test's terminal, running the player in its one window,
// read as the player is. screen leaves its session to a SCREEN process of
// its own, which outlives the one started here: the launcher ends it with
// the rest of what it started.
Options in_screen(const TempDir &dir, const std::vector<std::string> &args) {
    const std::string rc = dir.file("screenrc", "startup_message off\nzombie qr\naltscreen off\n"
                                                "hardstatus off\ndefbce off\n");
    std::filesystem::create_directory(dir.path() / "sockets");
    std::filesystem::permissions(dir.path() / "sockets", std::filesystem::perms::owner_all);
    Options o;
    o.command = {screen_binary(), "-c", rc, "-T", "screen", kaflo_binary()};
    o.command.insert(o.command.end(), args.begin(), args.end());
    // A session of its own, never the one a developer's shell may run in (STY).
    o.env = {"HOME=" + dir.path().string(), "SCREENDIR=" + (dir.path() / "sockets").string(),
             "STY"};
    return o;
}

// The processes whose command line names the folder (a zombie's names
// nothing): screen's, and the player in its window.
std::vector<pid_t> naming(const std::filesystem::path &dir) {
    std::vector<pid_t> found;
    for (const pid_t pid : all_pids()) {
        if (proc_file(pid, "cmdline").find(dir.string()) != std::string::npos) {
            found.push_back(pid);
        }
    }
    return found;
}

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
    Kaflo s(in_screen(dir, {dir.file("anim.txt", file), "5", "100"}));
    // The file ends with its empty picture, and the key wait.
    ASSERT_TRUE(s.wait_until(
        [](const Kaflo &k) {
            const Grid g = k.screen().grid();
            return g.row_text(0).empty() && coloured_over(g, black16, grey16, screen_rows);
        },
        "the empty last picture, grey over the whole window"));
    s.type(" ");
    // Where screen has scrolled its window by a row after the player's end,
    // the banner starts one row higher.
    ASSERT_TRUE(s.wait_until(
        [](const Kaflo &k) {
            const Grid g = k.screen().grid();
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
    Kaflo s(in_screen(
        dir, {dir.file("anim.txt", "short\n\n" + std::string(60, 'w') + "\nend"), "4", "10"}));
    ASSERT_TRUE(s.wait_until(
        [](const Kaflo &k) {
            const Grid g = k.screen().grid();
            return g.row_text(0) == "short" && g.row_text(2) == std::string(60, 'w') &&
                   g.row_text(3) == "end" && coloured_over(g, black16, grey16, screen_rows);
        },
        "the picture, grey over the whole window"));
    s.type(" ");
}

// screen's own SCREEN outlives the screen started, and the player in its
// window with it unless it is ended too.
TEST(GnuScreen, LeavesNothingRunning) {
    if (screen_binary() == nullptr) {
        GTEST_SKIP() << "GNU screen is not installed (Debian package screen)";
    }
    TempDir dir;
    {
        Kaflo s(in_screen(dir, {dir.file("anim.txt", "only picture\n"), "1", "10"}));
        ASSERT_TRUE(
            s.wait_until([](const Kaflo &k) { return k.screen().row_text(0) == "only picture"; },
                         "the picture"));
        ASSERT_GE(naming(dir.path()).size(), 2U) << "screen and the player";
    }
    EXPECT_EQ(naming(dir.path()), std::vector<pid_t>{});
}

} // namespace
} // namespace kaflo_test
