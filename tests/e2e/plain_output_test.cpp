// Output that is not a terminal: plain text, whatever the file holds, and
// the terminal left alone.
#include "harness.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace kaflo_test {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view s) {
    constexpr char32_t min_for[] = {0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        if (b < 0x80) {
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
        } else {
            return false;
        }
        if (s.size() - i <= extra) {
            return false;
        }
        char32_t cp = b & (extra == 0 ? 0x7F : 0x7F >> (extra + 1));
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min_for[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += 1 + extra;
    }
    return true;
}

// The terminal belongs to whoever shows the output (a pager, the shell
// behind cat): the player plays to its end without reading a key, leaves
// the key typed on the terminal where it is, and the modes as they were.
TEST(OutputNotATerminal, FileGetsPlainTextAndTheTerminalIsLeftAlone) {
    TempDir dir;
    const std::string file = dir.file("anim.txt", "first\n\x1b[31mred\x82t\xdb\x01\n\tlast\n");
    const std::string out = (dir.path() / "out.txt").string();
    Options o;
    o.args = {file, "1", "20"};
    o.stdout_path = out;
    o.typed_before_start = "k";
    Kaflo k(o);
    ASSERT_TRUE(k.wait_exit()) << "it waited for a key";
    EXPECT_EQ(k.exit_status(), success_status);
    EXPECT_EQ(k.unread_input(), "k");

    const std::string text = read_file(out);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_TRUE(valid_utf8(text)) << text;
    EXPECT_NE(text.find("first\n\u2190[31mred\u00e9t\u2588\u263a\n        last\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(banner_rows()[2].substr(banner_rows()[2].find('.'))), std::string::npos)
        << text;
    // The terminal itself got nothing, not even the cursor hidden.
    EXPECT_TRUE(k.output().empty()) << k.output();
    const std::optional<termios> modes = k.modes_now();
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(same_modes(*modes, k.modes_before()));
}

// Standard output is an open file that the player shares with whoever opened
// it, and another program may have left it non-blocking. Through a pipe that
// is read slowly, the player's writes then come back short, or fail until
// there is room: what comes out must still be, byte for byte, what a run to a
// regular file writes.
struct SlowReaderCase {
    const char *name;
    std::string glyphs; // the bytes the pictures are drawn with, in turn
};

void PrintTo(const SlowReaderCase &c, std::ostream *os) {
    *os << c.name;
}

class SlowReader : public testing::TestWithParam<SlowReaderCase> {};

// count pictures of 24 lines of 79 bytes, every cell changing from one
// picture to the next.
std::string changing_pictures(int count, std::string_view glyphs) {
    std::string s;
    for (int n = 0; n < count; ++n) {
        for (int row = 0; row < 24; ++row) {
            for (int col = 0; col < 79; ++col) {
                s += glyphs[static_cast<std::size_t>(n + row + col) % glyphs.size()];
            }
            s += '\n';
        }
    }
    return s;
}

// Reads the pipe to its end, a little at a time, pausing between reads.
std::string read_slowly(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (n == 0 || errno != EINTR) {
            return got;
        }
    }
}

TEST_P(SlowReader, NonBlockingPipeGetsWhatAFileGets) {
    constexpr int pipe_capacity = 4096;
    TempDir dir;
    // Rate 2000: no pause, so the pictures gather into large writes.
    const std::vector<std::string> args = {
        dir.file("anim.txt", changing_pictures(200, GetParam().glyphs)), "24", "2000"};

    Options to_file;
    to_file.args = args;
    to_file.stdout_path = (dir.path() / "out.txt").string();
    {
        Kaflo k(to_file);
        ASSERT_TRUE(k.wait_exit_typing_keys());
        ASSERT_EQ(k.exit_status(), success_status);
    }
    const std::string want = read_file(*to_file.stdout_path);
    ASSERT_GT(want.size(), 32U * pipe_capacity) << "too little output to fill the pipe often";

    Options to_pipe;
    to_pipe.args = args;
    to_pipe.stdout_to_pipe = true;
    to_pipe.stdout_pipe_capacity = pipe_capacity;
    to_pipe.stdout_nonblocking = true;
    Kaflo k(to_pipe);
    std::string got;
    std::thread reader([&] { got = read_slowly(k.output_pipe()); });
    const testing::AssertionResult ended = k.wait_exit_typing_keys();
    if (!ended) {
        k.send_signal(SIGKILL); // so that the pipe ends and the reader with it
    }
    reader.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(k.exit_status(), success_status);
    EXPECT_EQ(got.size(), want.size());
    const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    EXPECT_TRUE(differ.first == got.end() && differ.second == want.end())
        << "the outputs differ from byte " << differ.first - got.begin() << ": got '"
        << std::string(differ.first, std::min(differ.first + 40, got.end())) << "', want '"
        << std::string(differ.second, std::min(differ.second + 40, want.end())) << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SlowReader,
    testing::Values(SlowReaderCase{"Ascii", "abcdefghijklmnopqrstuvwxyz0123456789"},
                    // Glyphs of two and three bytes in UTF-8: a short write
                    // may end inside one.
                    SlowReaderCase{"CodePage437Art",
                                   "\xb0\xb1\xb2\xdb\xdc\xdf\xc9\xcd\xbb\x82\x01"}),
    [](const testing::TestParamInfo<SlowReaderCase> &info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace kaflo_test
