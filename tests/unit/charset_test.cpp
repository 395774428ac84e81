// The output's character set: the code page 437 glyphs and the characters
// from outside, in UTF-8, in ASCII and in the 8-bit character sets, never
// as a byte that the terminal would obey rather than draw.
#include "pc/cp437.h"
#include "view/charset.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <clocale>
#include <optional>
#include <string>
#include <string_view>

namespace {

using pc::Cell;
using view::Charset;

std::string shown(const Charset &c, char32_t ch, bool unicode) {
    std::string out;
    c.append(out, Cell{ch, 0x07, static_cast<std::uint8_t>(unicode ? Cell::unicode : 0)});
    return out;
}

std::string glyph_of(const Charset &c, unsigned char b) {
    return std::string(c.glyph(b));
}

// What one byte alone is in a character set, as glibc's iconv decodes it.
std::optional<char32_t> decode(const char *codeset, unsigned char b) {
    const iconv_t cd = iconv_open("UTF-32LE", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    char in = static_cast<char>(b);
    unsigned char out[8] = {};
    char *src = &in;
    std::size_t src_left = 1;
    char *dst = reinterpret_cast<char *>(out);
    std::size_t dst_left = sizeof out;
    const bool ok = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1) &&
                    src_left == 0 && sizeof out - dst_left == 4;
    iconv_close(cd);
    if (!ok) {
        return std::nullopt;
    }
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

TEST(Charset, Utf8HasEveryGlyph) {
    const Charset c = Charset::utf8();
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(c.glyph(static_cast<unsigned char>(b)),
                  pc::cp437::glyph(static_cast<unsigned char>(b)));
    }
    EXPECT_EQ(shown(c, U'\u00e9', true), "\u00e9");
    EXPECT_EQ(shown(c, U'\u65e5', true), "\u65e5");
}

TEST(Charset, AsciiHasTheLookAlikes) {
    const Charset c = Charset::ascii();
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(glyph_of(c, static_cast<unsigned char>(b)),
                  std::string(1, pc::cp437::look_alike(static_cast<unsigned char>(b))));
    }
    EXPECT_EQ(shown(c, 'x', true), "x");
    EXPECT_EQ(shown(c, U'\u00e9', true), "?");
}

// A character from outside is never written as a control, whatever the
// character set.
TEST(Charset, ControlsFromOutsideAreNeverSent) {
    for (const Charset &c : {Charset::utf8(), Charset::ascii(), Charset::for_codeset("ISO-8859-1"),
                             Charset::for_codeset("CP1252")}) {
        for (const char32_t ch : {U'\u0000', U'\u0007', U'\u001b', U'\u007f', U'\u0085', U'\u009b',
                                  U'\u009d', char32_t{0xD800}, char32_t{0x110000}}) {
            EXPECT_EQ(shown(c, ch, true), "?") << "U+" << std::hex << static_cast<unsigned>(ch);
        }
    }
}

class EightBit : public testing::TestWithParam<const char *> {};

// Every glyph is one byte that the character set draws: a glyph it has, as
// itself, else the look-alike. Never a byte 0x80-0x9F, even where the
// character set has a glyph there: an 8-bit terminal obeys it as a C1
// control.
TEST_P(EightBit, EveryGlyphIsOneByteItDraws) {
    const char *name = GetParam();
    ASSERT_TRUE(decode(name, 'A').has_value()) << "glibc's iconv does not know " << name;
    const Charset c = Charset::for_codeset(name);
    for (int b = 0; b < 256; ++b) {
        const auto ub = static_cast<unsigned char>(b);
        const std::string g = glyph_of(c, ub);
        ASSERT_EQ(g.size(), 1U) << "byte 0x" << std::hex << b;
        const auto out = static_cast<unsigned char>(g[0]);
        const std::optional<char32_t> drawn = decode(name, out);
        ASSERT_TRUE(drawn.has_value()) << "byte 0x" << std::hex << b;
        EXPECT_FALSE(is_control(*drawn)) << "byte 0x" << std::hex << b;
        if (out < 0x80) {
            EXPECT_TRUE(out == pc::cp437::code_point(ub) || out == pc::cp437::look_alike(ub))
                << "byte 0x" << std::hex << b;
        } else {
            EXPECT_EQ(*drawn, pc::cp437::code_point(ub)) << "byte 0x" << std::hex << b;
        }
        EXPECT_FALSE(out >= 0x80 && out < 0xA0) << "byte 0x" << std::hex << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Codesets, EightBit,
                         testing::Values("ISO-8859-1", "ISO-8859-15", "ISO-8859-5",
                                         // Box lines and signs at 0x80-0x9F.
                                         "KOI8-R", "KOI8-U", "IBM850",
                                         // The code page itself: every glyph.
                                         "CP437"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             std::string n = info.param;
                             std::erase(n, '-');
                             return n;
                         });

TEST(Charset, Latin1) {
    const Charset c = Charset::for_codeset("ISO-8859-1");
    EXPECT_EQ(glyph_of(c, 0x82), "\xe9"); // é
    EXPECT_EQ(glyph_of(c, 0x9C), "\xa3"); // £
    EXPECT_EQ(glyph_of(c, 0x14), "\xb6"); // ¶
    EXPECT_EQ(glyph_of(c, 0xFF), "\xa0"); // the no-break space
    // What it has no glyph for: the look-alike, never 0x80-0x9F.
    EXPECT_EQ(glyph_of(c, 0xC9), "+"); // ╔
    EXPECT_EQ(glyph_of(c, 0xBC), "+"); // ╝, E2 95 9D in UTF-8: an OSC here
    EXPECT_EQ(glyph_of(c, 0xBE), "+"); // ╛, E2 95 9B in UTF-8: a CSI here
    EXPECT_EQ(glyph_of(c, 0xCD), "=");
    EXPECT_EQ(glyph_of(c, 0xDB), "#");
    EXPECT_EQ(glyph_of(c, 0x01), "o");
    EXPECT_EQ(shown(c, U'\u00e9', true), "\xe9");
    EXPECT_EQ(shown(c, U'\u0153', true), "?"); // œ is not in Latin-1...
    EXPECT_EQ(shown(Charset::for_codeset("ISO-8859-15"), U'\u0153', true), "\xbd"); // ...but in -15
}

// A multi-byte character set: only ASCII is sure to take one column.
// KOI8-R's ⌡ ² ° ░ sit at 0x9B 0x9D 0x9C 0x90: the look-alikes instead,
// for the file's bytes and for the same characters typed in a file name.
TEST(Charset, Koi8rLeavesTheC1BytesOut) {
    const Charset c = Charset::for_codeset("KOI8-R");
    for (const auto &[b, ch] : {std::pair{0xF5, U'\u2321'}, std::pair{0xFD, U'\u00b2'},
                                std::pair{0xF8, U'\u00b0'}, std::pair{0xB0, U'\u2591'}}) {
        const auto ub = static_cast<unsigned char>(b);
        EXPECT_EQ(glyph_of(c, ub), std::string(1, pc::cp437::look_alike(ub)));
        EXPECT_EQ(shown(c, ch, true), std::string(1, pc::cp437::look_alike(ub)));
    }
    EXPECT_EQ(glyph_of(c, 0xC4), "-");    // ─, at 0x80 there
    EXPECT_EQ(glyph_of(c, 0xC9), "\xa5"); // ╔ is beyond C1: itself
}

TEST(Charset, MultiByteGetsTheLookAlikes) {
    const Charset c = Charset::for_codeset("EUC-JP");
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(glyph_of(c, static_cast<unsigned char>(b)),
                  std::string(1, pc::cp437::look_alike(static_cast<unsigned char>(b))));
    }
}

TEST(Charset, UnknownCodesetIsAscii) {
    const Charset c = Charset::for_codeset("NO-SUCH-CHARSET");
    EXPECT_EQ(glyph_of(c, 0x82), "e");
    EXPECT_EQ(shown(c, U'\u00e9', true), "?");
}

// The locale decides: C and POSIX are ASCII, C.UTF-8 is UTF-8.
TEST(Charset, ForLocale) {
    const char *before = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = before != nullptr ? before : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(glyph_of(Charset::for_locale(), 0x82), "e");
    ASSERT_NE(std::setlocale(LC_CTYPE, "POSIX"), nullptr);
    EXPECT_EQ(glyph_of(Charset::for_locale(), 0xC9), "+");
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        EXPECT_EQ(glyph_of(Charset::for_locale(), 0xC9), "\u2554");
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

} // namespace
