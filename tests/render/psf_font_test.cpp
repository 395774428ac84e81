// Reading console fonts: PSF1 and PSF2, with and without a Unicode table,
// and the faults of a file that is not a good one.
#include "vga/font_file.h"
#include "vga/psf_font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace render {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void put_utf8(Bytes &b, char32_t c) {
    if (c < 0x80) {
        b.push_back(static_cast<std::uint8_t>(c));
    } else if (c < 0x800) {
        b.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
        b.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else {
        b.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
        b.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        b.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    }
}

constexpr std::uint32_t height = 8;

// A PSF2 font of four glyphs, each filled with its own byte, and a table in
// an order of its own: a blank, 'A' (and Greek capital alpha), the box
// line U+2500 (and a sequence, "e" with an acute accent), U+FFFD.
Bytes psf2_font() {
    Bytes b = {0x72, 0xB5, 0x4A, 0x86};
    for (const std::uint32_t v : {0U, 32U, 1U, 4U, height, height, 8U}) {
        put32(b, v);
    }
    for (const std::uint8_t fill : {0x00, 0xAA, 0x55, 0xFF}) {
        b.insert(b.end(), height, fill);
    }
    const std::vector<std::vector<char32_t>> table = {
        {U' '}, {U'A', U'\u0391'}, {U'\u2500'}, {U'\uFFFD'}};
    for (std::size_t g = 0; g < table.size(); ++g) {
        for (const char32_t c : table[g]) {
            put_utf8(b, c);
        }
        if (g == 2) {
            b.push_back(0xFE); // a sequence: never a cell's character
            put_utf8(b, U'e');
            put_utf8(b, U'\u0301');
        }
        b.push_back(0xFF);
    }
    return b;
}

// A PSF1 font: 256 or 512 glyphs of `height` bytes, glyph i filled with i,
// optionally a table that puts 'A' at glyph 300.
Bytes psf1_font(bool glyphs_512, bool with_table) {
    const std::size_t count = glyphs_512 ? 512 : 256;
    Bytes b = {0x36, 0x04, static_cast<std::uint8_t>((glyphs_512 ? 1 : 0) | (with_table ? 2 : 0)),
               static_cast<std::uint8_t>(height)};
    for (std::size_t i = 0; i < count; ++i) {
        b.insert(b.end(), height, static_cast<std::uint8_t>(i));
    }
    if (with_table) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t c = i == 0     ? 0x20
                                    : i == 300 ? 0x41
                                               : static_cast<std::uint16_t>(0xE000 + i);
            b.push_back(static_cast<std::uint8_t>(c));
            b.push_back(static_cast<std::uint8_t>(c >> 8));
            b.push_back(0xFF);
            b.push_back(0xFF);
        }
    }
    return b;
}

TEST(PsfFont, Psf2IsLookedUpThroughItsUnicodeTable) {
    const vga::PsfFont f = vga::PsfFont::parse(psf2_font(), "test.psf");
    EXPECT_EQ(f.height(), 8);
    EXPECT_EQ(f.glyph_count(), 4U);
    EXPECT_TRUE(f.has_unicode_table());
    EXPECT_EQ(f.index_for_byte(' '), 0U);
    EXPECT_EQ(f.index_for_byte('A'), 1U);
    EXPECT_EQ(f.index_for_byte(0xC4), 2U); // code page 437's U+2500
    EXPECT_EQ(f.index_for_byte('B'), 3U);  // not in the font: U+FFFD's glyph
    EXPECT_EQ(f.index_for_code_point(U'\u0391'), 1U);
    EXPECT_EQ(f.index_for_code_point(U'e'), 3U); // only in a sequence
    const std::span<const std::uint8_t> g = f.glyph(2);
    EXPECT_EQ(std::vector<std::uint8_t>(g.begin(), g.end()),
              std::vector<std::uint8_t>(height, 0x55));
}

TEST(PsfFont, Psf1With512GlyphsAndATable) {
    const vga::PsfFont f = vga::PsfFont::parse(psf1_font(true, true), "test.psf");
    EXPECT_EQ(f.glyph_count(), 512U);
    EXPECT_EQ(f.index_for_byte('A'), 300U);
    const std::span<const std::uint8_t> g = f.glyph(300);
    EXPECT_EQ(std::vector<std::uint8_t>(g.begin(), g.end()),
              std::vector<std::uint8_t>(height, 300 & 0xFF));
    EXPECT_EQ(f.index_for_byte(' '), 0U);
}

TEST(PsfFont, WithoutATableTheGlyphsAreInCodePage437Order) {
    const vga::PsfFont f = vga::PsfFont::parse(psf1_font(false, false), "test.psf");
    EXPECT_FALSE(f.has_unicode_table());
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(f.index_for_byte(static_cast<unsigned char>(b)), static_cast<std::size_t>(b));
    }
    EXPECT_EQ(f.index_for_code_point(U'\u2500'), 0xC4U);
    EXPECT_EQ(f.index_for_code_point(U'\u4E00'), static_cast<std::size_t>(' '));
}

// A character the table lacks is drawn as the font's replacement glyph,
// else as its look-alike's glyph, else blank; never as the glyph at the
// byte's own position, which is another character in such a font.
TEST(PsfFont, ALackedCharacterIsDrawnAsAStandIn) {
    const vga::PsfFont with_replacement = vga::PsfFont::parse(psf2_font(), "test.psf");
    EXPECT_TRUE(with_replacement.has_replacement());
    EXPECT_TRUE(with_replacement.lacks_byte(0x8E));
    EXPECT_EQ(with_replacement.index_for_byte(0x8E), 3U); // Ä: U+FFFD's glyph
    EXPECT_FALSE(with_replacement.lacks_byte('A'));

    const vga::PsfFont without = vga::PsfFont::parse(psf1_font(true, true), "test.psf");
    EXPECT_FALSE(without.has_replacement());
    EXPECT_TRUE(without.lacks_byte(0x8E));
    EXPECT_EQ(without.index_for_byte(0x8E), 300U); // Ä as A, its look-alike
    EXPECT_EQ(without.index_for_byte(0xC4), 0U);   // ─: no '-' either, so blank
    EXPECT_FALSE(without.lacks_byte('A'));
    EXPECT_FALSE(without.lacks_byte(' '));
}

TEST(PsfFont, TheVgaFontOfConsoleDataIsInCodePage437Order) {
    // Its table and our code page 437 agree on every glyph: the lookup
    // through Unicode lands where the byte's own index would.
    const vga::PsfFont f = vga::read_font_file("/usr/share/consolefonts/default8x16.psf.gz");
    EXPECT_EQ(f.height(), 16);
    EXPECT_EQ(f.glyph_count(), 256U);
    ASSERT_TRUE(f.has_unicode_table());
    for (int b = 1; b < 256; ++b) {
        EXPECT_EQ(f.index_for_byte(static_cast<unsigned char>(b)), static_cast<std::size_t>(b))
            << "byte 0x" << std::hex << b;
        EXPECT_FALSE(f.lacks_byte(static_cast<unsigned char>(b))) << "byte 0x" << std::hex << b;
    }
}

TEST(PsfFont, MalformedFontsAreRefusedWithTheirFault) {
    struct Case {
        std::string what;
        Bytes bytes;
        std::string message;
    };
    Bytes bad_utf8 = psf2_font();
    bad_utf8[32 + 4 * height] = 0xC3; // a lead byte followed by a space
    Bytes short_table = psf1_font(false, true);
    short_table.erase(short_table.end() - 10, short_table.end());
    Bytes zero_height = psf1_font(false, false);
    zero_height[3] = 0;
    Bytes no_glyphs = psf2_font();
    no_glyphs[16] = 0;
    Bytes huge_header = psf2_font();
    Bytes cut_glyphs = psf1_font(false, false);
    cut_glyphs.pop_back();
    huge_header[9] = 0x10; // 4096 + 32
    const std::vector<Case> cases = {
        {"empty", {}, "f.psf: not a PSF console font"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "f.psf: not a PSF console font"},
        {"PSF1 header cut", {0x36, 0x04, 0x00}, "f.psf: truncated PSF header"},
        {"PSF2 header cut", {0x72, 0xB5, 0x4A, 0x86, 0x00}, "f.psf: truncated PSF header"},
        {"glyphs cut", cut_glyphs, "f.psf: truncated: the glyphs end early"},
        {"table cut", short_table, "f.psf: truncated: the Unicode table ends early"},
        {"bad UTF-8", bad_utf8, "f.psf: bad UTF-8 in the Unicode table"},
        {"height 0", zero_height, "f.psf: glyphs 0 pixels high; a font has 1 to 32"},
        {"no glyphs", no_glyphs, "f.psf: bad glyph count in the PSF header"},
        {"header past the end", huge_header, "f.psf: bad PSF header size"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            (void)vga::PsfFont::parse(c.bytes, "f.psf");
            ADD_FAILURE() << "accepted";
        } catch (const vga::BadFont &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

} // namespace
} // namespace render
