// The code page 437 glyphs, checked against glibc's own CP437 table and, for
// the control bytes that iconv leaves as controls, the IBM character set.
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Runs one conversion with iconv; nullopt when iconv refuses the input.
class Iconv {
  public:
    Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    [[nodiscard]] bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> operator()(std::string_view in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string input(in);
        std::array<char, 64> buf{};
        char *src = input.data();
        std::size_t src_left = input.size();
        char *dst = buf.data();
        std::size_t dst_left = buf.size();
        if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) ||
            src_left != 0) {
            return std::nullopt;
        }
        return std::string(buf.data(), dst);
    }

  private:
    iconv_t cd_;
};

// glibc knows the code page by both names; take the first it has.
const char *cp437_name() {
    const Iconv probe("UTF-8", "CP437");
    return probe.ok() ? "CP437" : "IBM437";
}

// The one code point that the glyph encodes, nullopt if it is not exactly
// one well-formed UTF-8 character.
std::optional<std::uint32_t> single_code_point(std::string_view glyph) {
    Iconv to_utf32("UTF-32LE", "UTF-8");
    const auto wide = to_utf32(glyph);
    if (!wide || wide->size() != 4) {
        return std::nullopt;
    }
    std::uint32_t cp = 0;
    for (int i = 3; i >= 0; --i) {
        cp = cp << 8 | static_cast<unsigned char>((*wide)[static_cast<std::size_t>(i)]);
    }
    return cp;
}

TEST(Cp437, HighHalfMatchesIconv) {
    Iconv cp437("UTF-8", cp437_name());
    ASSERT_TRUE(cp437.ok()) << "glibc has neither CP437 nor IBM437";
    for (int b = 0x80; b <= 0xFF; ++b) {
        const auto expected = cp437(std::string(1, static_cast<char>(b)));
        ASSERT_TRUE(expected.has_value()) << "iconv, byte " << b;
        EXPECT_EQ(dos::cp437::glyph(static_cast<unsigned char>(b)), *expected)
            << "byte 0x" << std::hex << b;
    }
}

TEST(Cp437, ControlBytesDrawTheirIbmGlyphs) {
    // 0x01-0x1F, row by row as the PC draws them.
    const std::array<std::string_view, 31> controls = {
        "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼", "►",
        "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    };
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(dos::cp437::glyph(static_cast<unsigned char>(i + 1)), controls[i])
            << "byte 0x" << std::hex << i + 1;
    }
    EXPECT_EQ(dos::cp437::glyph(0x7F), "⌂");
    EXPECT_EQ(dos::cp437::glyph(0x1B), "←"); // ESC can never start a sequence
    EXPECT_EQ(dos::cp437::glyph(0x00), " ");
}

TEST(Cp437, PrintableAsciiIsItself) {
    for (int b = 0x20; b < 0x7F; ++b) {
        EXPECT_EQ(dos::cp437::glyph(static_cast<unsigned char>(b)),
                  std::string(1, static_cast<char>(b)));
    }
}

// No byte may reach the terminal as a control character (C0, DEL or C1),
// and every glyph is one well-formed UTF-8 character.
TEST(Cp437, EveryGlyphIsOnePrintableCharacter) {
    for (int b = 0; b < 256; ++b) {
        const std::string_view g = dos::cp437::glyph(static_cast<unsigned char>(b));
        const auto cp = single_code_point(g);
        ASSERT_TRUE(cp.has_value()) << "byte 0x" << std::hex << b;
        EXPECT_GE(*cp, 0x20U) << "byte 0x" << std::hex << b;
        EXPECT_FALSE(*cp >= 0x7F && *cp <= 0x9F) << "byte 0x" << std::hex << b;
    }
}

} // namespace
