// Output that is not a terminal: plain text, whatever the file holds.
#include "harness.h"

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

TEST(OutputNotATerminal, FileGetsPlainTextAndAKeyOnTheTerminalEndsIt) {
    TempDir dir;
    const std::string file = dir.file("anim.txt", "first\n\x1b[31mred\x82t\xdb\x01\n\tlast\n");
    const std::string out = (dir.path() / "out.txt").string();
    Options o;
    o.args = {file, "1", "1000"};
    o.stdout_path = out;
    Kaflo k(o);
    // The program plays to its end and waits for the key on the terminal.
    ASSERT_TRUE(k.wait_until(
        [&](const Kaflo &) { return read_file(out).find("last") != std::string::npos; },
        "the last line in the file"))
        << read_file(out);
    k.type("k");
    ASSERT_TRUE(k.wait_exit()) << "a key on the terminal did not end it";
    EXPECT_EQ(k.exit_status(), success_status);

    const std::string text = read_file(out);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_TRUE(valid_utf8(text)) << text;
    EXPECT_NE(text.find("first\n\u2190[31mred\u00e9t\u2588\u263a\n        last\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(banner_rows()[2].substr(banner_rows()[2].find('.'))), std::string::npos)
        << text;
    // The terminal itself got no picture, and its modes are as they were.
    EXPECT_TRUE(k.output().empty()) << k.output();
    const std::optional<termios> modes = k.modes_now();
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(same_modes(*modes, k.modes_before()));
}

} // namespace
} // namespace kaflo_test
