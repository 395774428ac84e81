// The player built with the plain paths (the screen's store of glyphs, the
// reader's search, the view's scans, as the web page and any machine
// without SSE2 take them) sends the same bytes, byte for byte, as the one
// with the SSE2 paths: on rows that come back the same, rows that change in
// one place or many, lines read in several pieces, and the bytes that act.
#include "harness.h"

#include <random>
#include <string>
#include <vector>

#ifndef KAFLO_PLAIN_PATHS_BINARY
#error "KAFLO_PLAIN_PATHS_BINARY must name the player built with the plain paths"
#endif

namespace {

using kaflo_test::Kaflo;
using kaflo_test::Options;
using kaflo_test::TempDir;

// Pictures of `lines` lines, each most often the line of the picture
// before, else changed in a few places, cut short or made longer; with a
// byte that acts (tab, CR, BS, BEL) or a NUL now and then.
std::string animation(unsigned seed, int pictures, int lines, int longest) {
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto glyph = [&] {
        const int k = pick(40);
        if (k == 0) {
            return std::string(1, "\t\r\b\a"[pick(4)]);
        }
        if (k == 1) {
            return std::string(1, '\0');
        }
        return std::string(1, static_cast<char>(k < 30 ? 'a' + pick(26) : 0xB0 + pick(0x30)));
    };
    std::vector<std::string> page(static_cast<std::size_t>(lines));
    std::string out;
    for (int p = 0; p < pictures; ++p) {
        for (std::string &line : page) {
            const int change = pick(8);
            if (line.empty() || change == 0) {
                line.clear();
                const int n = pick(longest + 1);
                while (static_cast<int>(line.size()) < n) {
                    line += glyph();
                }
            } else if (change == 1) {
                for (int i = 0; i < 1 + pick(4); ++i) {
                    line[static_cast<std::size_t>(pick(static_cast<int>(line.size())))] =
                        static_cast<char>('A' + pick(26));
                }
            } else if (change == 2) {
                line.resize(static_cast<std::size_t>(pick(static_cast<int>(line.size()) + 1)));
            }
            out += line;
            out += '\n';
        }
    }
    return out;
}

std::string bytes_sent(const std::vector<std::string> &command, int rows, int cols) {
    Options o;
    o.command = command;
    o.rows = rows;
    o.cols = cols;
    Kaflo k(o);
    EXPECT_TRUE(k.wait_key_wait());
    const std::string sent = k.output();
    k.type("q");
    EXPECT_TRUE(k.wait_exit());
    return sent;
}

TEST(PlainPaths, SendTheSameBytesAsTheSse2Paths) {
    struct Case {
        const char *name;
        int rows;
        int cols;
        int lines;
        int longest;
    };
    const Case cases[] = {
        {"a PC screen, lines up to its width", 25, 80, 24, 79},
        {"lines that wrap and scroll", 25, 80, 30, 170},
        {"a wide screen, lines read in several pieces", 60, 200, 59, 199},
    };
    const TempDir dir;
    unsigned seed = 1;
    for (const Case &c : cases) {
        const std::string file =
            dir.file("animation.txt", animation(seed++, 40, c.lines, c.longest));
        // A rate of 1000: every picture is drawn, whatever the terminal's pace.
        const std::string height = std::to_string(c.lines);
        const std::string sse2 =
            bytes_sent({kaflo_test::kaflo_binary(), file, height, "1000"}, c.rows, c.cols);
        const std::string plain =
            bytes_sent({KAFLO_PLAIN_PATHS_BINARY, file, height, "1000"}, c.rows, c.cols);
        EXPECT_GT(sse2.size(), 1000U) << c.name;
        EXPECT_TRUE(sse2 == plain)
            << c.name << ": " << sse2.size() << " bytes against " << plain.size();
    }
}

} // namespace
