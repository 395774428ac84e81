// The code page 437 glyphs, checked against glibc's own CP437 table and, for
// the control bytes that iconv leaves as controls, the IBM character set.
#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <array>
#include <cerrno>
#include <clocale>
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
        EXPECT_EQ(pc::cp437::glyph(static_cast<unsigned char>(b)), *expected)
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
        EXPECT_EQ(pc::cp437::glyph(static_cast<unsigned char>(i + 1)), controls[i])
            << "byte 0x" << std::hex << i + 1;
    }
    EXPECT_EQ(pc::cp437::glyph(0x7F), "⌂");
    EXPECT_EQ(pc::cp437::glyph(0x1B), "←"); // ESC can never start a sequence
    EXPECT_EQ(pc::cp437::glyph(0x00), " ");
}

TEST(Cp437, PrintableAsciiIsItself) {
    for (int b = 0x20; b < 0x7F; ++b) {
        EXPECT_EQ(pc::cp437::glyph(static_cast<unsigned char>(b)),
                  std::string(1, static_cast<char>(b)));
    }
}

// No byte may reach the terminal as a control character (C0, DEL or C1),
// and every glyph is one well-formed UTF-8 character.
TEST(Cp437, EveryGlyphIsOnePrintableCharacter) {
    for (int b = 0; b < 256; ++b) {
        const std::string_view g = pc::cp437::glyph(static_cast<unsigned char>(b));
        const auto cp = single_code_point(g);
        ASSERT_TRUE(cp.has_value()) << "byte 0x" << std::hex << b;
        EXPECT_GE(*cp, 0x20U) << "byte 0x" << std::hex << b;
        EXPECT_FALSE(*cp >= 0x7F && *cp <= 0x9F) << "byte 0x" << std::hex << b;
    }
}

// ------------------------------------------------------------ look-alikes

TEST(LookAlike, PrintableAsciiForEveryByteAndItselfForAscii) {
    for (int b = 0; b < 256; ++b) {
        const char c = pc::cp437::look_alike(static_cast<unsigned char>(b));
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte 0x" << std::hex << b;
        if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(c, static_cast<char>(b));
        }
    }
}

// Box lines by their direction, blocks and shades by how much they fill.
TEST(LookAlike, BoxLinesAndBlocks) {
    for (int b = 0xB0; b <= 0xDF; ++b) {
        const auto ub = static_cast<unsigned char>(b);
        const char32_t cp = pc::cp437::code_point(ub);
        char want = '+';
        if (cp == U'\u2500') {
            want = '-';
        } else if (cp == U'\u2550') {
            want = '=';
        } else if (cp == U'\u2502' || cp == U'\u2551') {
            want = '|';
        } else if (cp == U'\u2591') {
            want = '.';
        } else if (cp == U'\u2592') {
            want = ':';
        } else if (cp == U'\u2593') {
            want = '%';
        } else if (cp >= U'\u2580' && cp <= U'\u2590') {
            want = '#';
        }
        EXPECT_EQ(pc::cp437::look_alike(ub), want) << "byte 0x" << std::hex << b;
    }
    EXPECT_EQ(pc::cp437::look_alike(0xFE), '#'); // the small square
}

// Wherever glibc's transliteration to ASCII gives one character, the
// look-alike is that character: the letter of an accented letter, and such.
TEST(LookAlike, AgreesWithTransliterationWhereItGivesOneCharacter) {
    const char *before = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = before != nullptr ? before : "C";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "no C.UTF-8 locale, whose transliteration this compares with";
    }
    Iconv translit("ASCII//TRANSLIT", cp437_name());
    ASSERT_TRUE(translit.ok());
    int compared = 0;
    for (int b = 0x80; b <= 0xFF; ++b) {
        // glibc gives "!" for the not sign; it looks like a dash.
        if (b == 0xAA) {
            continue;
        }
        const auto t = translit(std::string(1, static_cast<char>(b)));
        if (t && t->size() == 1 && *t != "?") {
            ++compared;
            EXPECT_EQ(pc::cp437::look_alike(static_cast<unsigned char>(b)), (*t)[0])
                << "byte 0x" << std::hex << b;
        }
    }
    EXPECT_GT(compared, 50);
    std::setlocale(LC_CTYPE, saved.c_str());
}

} // namespace
