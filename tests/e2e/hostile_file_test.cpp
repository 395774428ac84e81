// Files meant to break the player: binary, huge, shrinking, deleted, slow
// or unreadable, and names with spaces.
#include "harness.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace kaflo_test {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Whether any picture shown so far has this text on the row.
bool some_picture_has(const Kaflo &k, int row, std::string_view text) {
    return std::any_of(k.pictures().begin(), k.pictures().end(),
                       [&](const Grid &g) { return g.row_text(row) == text; });
}

TEST(HostileFile, NulEndsWhatThatReadPrints) {
    TempDir dir;
    // The NUL hides the rest of its read, the line end included: the next
    // read goes on on the same row.
    const std::string file = dir.file("nul.bin", std::string("left\0hidden\nnext", 16));
    Kaflo k(Args{file, "2", "1000"});
    ASSERT_TRUE(k.wait_key_wait());
    ASSERT_FALSE(k.pictures().empty());
    const Grid &g = k.pictures().back();
    EXPECT_EQ(g.row_text(0), "leftnext") << g.dump();
    EXPECT_EQ(g.row_text(1), "") << g.dump();
    expect_key_ends_with_banner(k);
}

TEST(HostileFile, RandomBytesDrawOnlyGlyphsInThePlaybackColours) {
    TempDir dir;
    std::mt19937 random(20240601); // fixed: the same bytes every run
    std::string bytes(48 * 1024, '\0');
    for (char &c : bytes) {
        c = static_cast<char>(random() & 0xFF);
        if (c == ctrl_z) {
            c = 'z'; // keep the whole file in play
        }
    }
    const std::string file = dir.file("random.bin", bytes);
    Kaflo k(Args{file, "30", "2000"});
    ASSERT_TRUE(k.wait_key_wait());
    ASSERT_FALSE(k.pictures().empty());
    std::size_t first = 0; // the clear at start, in the terminal's colours
    while (first < k.pictures().size() &&
           k.pictures()[first].blank_in(Colour::terminal_default(), Colour::terminal_default())) {
        ++first;
    }
    ASSERT_LT(first, k.pictures().size());
    for (std::size_t i = first; i < k.pictures().size(); ++i) {
        const Grid &g = k.pictures()[i];
        // No byte changed the colours, moved the cursor into view or turned
        // into a control: every cell is a glyph in black on light grey.
        ASSERT_TRUE(g.all_in(black16, grey16)) << "picture " << i << "\n" << g.dump();
        EXPECT_FALSE(g.cursor_visible) << "picture " << i;
        for (const Cell &c : g.cells) {
            ASSERT_FALSE(c.text.empty());
            ASSERT_GE(static_cast<unsigned char>(c.text[0]), 0x20) << "picture " << i;
        }
    }
    EXPECT_EQ(k.screen().title_changes(), 0);
    expect_key_ends_with_banner(k);
}

TEST(HostileFile, HundredMegabyteSingleLinePlaysUntilAKey) {
    TempDir dir;
    const std::filesystem::path path = dir.path() / "huge.txt";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 100; ++i) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        ASSERT_TRUE(out.good());
    }
    // A pause of 10 ms: with none, the same picture over and over is an
    // empty update of a few bytes, and the pictures would come faster than
    // the test can keep their snapshots.
    Kaflo k(Args{path.string(), "20", "100"});
    ASSERT_TRUE(k.wait_pictures(5));
    // 20 reads of 99 characters: 1980 x, 24 full rows and 60 on the last.
    const Grid &g = k.pictures()[3];
    for (int row = 0; row < 24; ++row) {
        EXPECT_EQ(g.row_text(row), std::string(80, 'x')) << "row " << row << "\n" << g.dump();
    }
    EXPECT_EQ(g.row_text(24), std::string(60, 'x')) << g.dump();
    expect_key_ends_with_banner(k);
}

// 99-byte lines, numbered, so that the reads and the rows line up.
std::string wide_numbered_lines(int count) {
    std::string s;
    char buf[16];
    for (int n = 0; n < count; ++n) {
        std::snprintf(buf, sizeof buf, "%05d", n);
        s += buf;
        s += std::string(93, '.');
        s += '\n';
    }
    return s;
}

TEST(HostileFile, TruncatedWhilePlayingEndsAtTheNewEnd) {
    TempDir dir;
    constexpr int lines = 10000; // about 1 MB: 100 pictures, 10 s if it played them all
    const std::string file = dir.file("shrinking.txt", wide_numbered_lines(lines));
    Kaflo k(Args{file, "100", "10"});
    ASSERT_TRUE(k.wait_pictures(1));
    ASSERT_EQ(::truncate(file.c_str(), 0), 0);
    // What was read ahead may still play, but the file has ended: the
    // player waits for its key long before the old end.
    ASSERT_TRUE(k.wait_key_wait());
    for (const Grid &g : k.pictures()) {
        for (int row = 0; row < g.rows; ++row) {
            ASSERT_FALSE(g.row_text(row).starts_with("09999")) << g.dump();
        }
    }
    expect_key_ends_with_banner(k);
}

TEST(HostileFile, DeletedWhilePlayingPlaysToItsEnd) {
    TempDir dir;
    const std::string file = dir.file("doomed.txt", counted_lines(30, "frame") + "the end");
    Kaflo k(Args{file, "1", "100"});
    ASSERT_TRUE(k.wait_pictures(1));
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_TRUE(k.wait_key_wait());
    EXPECT_EQ(k.pictures().back().row_text(0), "the end") << k.pictures().back().dump();
    expect_key_ends_with_banner(k);
}

TEST(HostileFile, FifoWhoseWriterPausesThenCloses) {
    TempDir dir;
    const std::string fifo = dir.fifo("pipe");
    Kaflo k(Args{fifo, "1", "1000"});
    int w = -1;
    ASSERT_TRUE(open_fifo_writer(k, fifo, w));
    ASSERT_EQ(::write(w, "first\n", 6), 6);
    ASSERT_TRUE(k.wait_until([](const Kaflo &kf) { return some_picture_has(kf, 0, "first"); },
                             "the first line"));
    std::this_thread::sleep_for(300ms); // the writer pauses; the read waits
    ASSERT_EQ(::write(w, "second", 6), 6);
    ::close(w);
    // Until the player has run again, /proc still shows the read's wait,
    // which has no time limit, as the key's: the picture first.
    ASSERT_TRUE(k.wait_until([](const Kaflo &kf) { return some_picture_has(kf, 0, "second"); },
                             "the second line"));
    ASSERT_TRUE(k.wait_key_wait());
    EXPECT_EQ(k.pictures().back().row_text(0), "second") << k.pictures().back().dump();
    expect_key_ends_with_banner(k);
}

TEST(HostileFile, WithoutReadPermissionIsAnOpenError) {
    TempDir dir;
    const std::string file = dir.file("secret.txt", "hidden\n");
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    Options o;
    o.args = {file, "1"};
    if (::geteuid() == 0) {
        // Root reads every file: run the player as nobody.
        const passwd *nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            GTEST_SKIP() << "running as root and there is no user nobody to drop to";
        }
        o.user = Options::User{nobody->pw_uid, nobody->pw_gid};
    }
    Kaflo k(o);
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), failure_status);
    const Grid g = k.screen().grid();
    EXPECT_TRUE(shows_banner(g)) << g.dump();
    EXPECT_EQ(g.row_text(banner_height), "Impossible d'ouvrir " + file + "!") << g.dump();
}

TEST(HostileFile, NameWithSpacesPlays) {
    TempDir dir;
    const std::string file = dir.file("my  anim .txt", "spaced out");
    Kaflo k(Args{file, "1", "1000"});
    ASSERT_TRUE(k.wait_key_wait());
    EXPECT_EQ(k.pictures().back().row_text(0), "spaced out");
    expect_key_ends_with_banner(k);
}

} // namespace
} // namespace kaflo_test
