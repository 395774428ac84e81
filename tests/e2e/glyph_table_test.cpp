// The player and the author's converter (kaflo-check --to-utf8) draw every
// byte with the same glyph: the converter is how an author sees, in a UTF-8
// editor, what the player will show.
#include "harness.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#ifndef PYTHON3
#error "PYTHON3 must name the Python 3 interpreter"
#endif
#ifndef KAFLO_CHECK
#error "KAFLO_CHECK must name tools/kaflo-check"
#endif

extern char **environ;

namespace kaflo_test {
namespace {

// Every byte the player draws as a glyph: all but NUL, which ends what a
// read prints, and the bytes that act (bell, backspace, tab, line end,
// carriage return, Ctrl-Z).
std::vector<unsigned char> drawable_bytes() {
    std::vector<unsigned char> bytes;
    for (int b = 1; b < 256; ++b) {
        if (b != '\a' && b != '\b' && b != '\t' && b != '\n' && b != '\r' && b != ctrl_z) {
            bytes.push_back(static_cast<unsigned char>(b));
        }
    }
    return bytes;
}

// Runs a program to its end; its exit status, or -1.
int run(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The code points of a UTF-8 text, one string each, for the messages.
std::vector<std::string> glyphs_of(std::string_view s) {
    std::vector<std::string> glyphs;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = 1;
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) {
            ++n;
        }
        glyphs.emplace_back(s.substr(i, n));
        i += n;
    }
    return glyphs;
}

TEST(GlyphTable, PlayerAndKafloCheckDrawEveryByteAlike) {
    // Lines of 40 glyphs between a tag and a bar, well inside 80 columns:
    // "L0|...|", "L1|...|"... one picture of them all.
    constexpr std::size_t per_line = 40;
    const std::vector<unsigned char> bytes = drawable_bytes();
    std::vector<std::string> tags;
    std::string file_bytes;
    for (std::size_t at = 0; at < bytes.size(); at += per_line) {
        tags.push_back("L" + std::to_string(tags.size()) + "|");
        file_bytes += tags.back();
        for (std::size_t i = at; i < std::min(at + per_line, bytes.size()); ++i) {
            file_bytes += static_cast<char>(bytes[i]);
        }
        file_bytes += "|\n";
    }
    TempDir dir;
    const std::string anim = dir.file("all-glyphs.txt", file_bytes);
    const std::string converted = (dir.path() / "converted.txt").string();
    ASSERT_EQ(run({PYTHON3, KAFLO_CHECK, "--to-utf8", anim, converted}), 0);
    const std::vector<std::string> want = lines_of(read_file(converted));
    ASSERT_EQ(want.size(), tags.size());

    Options o;
    o.args = {anim, std::to_string(tags.size()), "1000"};
    o.stdout_path = (dir.path() / "played.txt").string();
    Kaflo k(o);
    ASSERT_TRUE(k.wait_exit_typing_keys());
    ASSERT_EQ(k.exit_status(), success_status);
    const std::vector<std::string> played = lines_of(read_file(*o.stdout_path));

    for (std::size_t n = 0; n < tags.size(); ++n) {
        SCOPED_TRACE("line " + tags[n]);
        const auto got = std::find_if(played.begin(), played.end(),
                                      [&](const std::string &l) { return l.starts_with(tags[n]); });
        ASSERT_NE(got, played.end()) << "the player's output has no line " << tags[n] << ":\n"
                                     << read_file(*o.stdout_path);
        if (*got == want[n]) {
            continue;
        }
        const std::vector<std::string> g = glyphs_of(*got);
        const std::vector<std::string> w = glyphs_of(want[n]);
        for (std::size_t i = tags[n].size(); i < std::min(g.size(), w.size()); ++i) {
            const int byte = bytes[n * per_line + i - tags[n].size()];
            EXPECT_EQ(g[i], w[i]) << "byte 0x" << std::hex << byte;
        }
        EXPECT_EQ(g.size(), w.size()) << *got << "\n" << want[n];
    }
}

} // namespace
} // namespace kaflo_test
