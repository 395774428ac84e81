// How the characters of the text screen are written to the output: the
// glyph of every code page 437 byte, encoded once, and the encoding of the
// characters that came from outside (see pc::Cell::unicode), in the character
// set of the locale.
//
// Whatever the character set, only what it draws is written: never a C0
// control or DEL, and never a byte 0x80-0x9F, even where the character set
// draws a glyph there (KOI8-R, IBM850): an 8-bit terminal takes those bytes
// as C1 controls (0x9B is a CSI, 0x9D an OSC). A glyph the character set
// lacks is written as its ASCII look-alike (pc::cp437::look_alike), a
// character from outside as that too when it is one of the PC's glyphs,
// else as '?'.
#pragma once

#include "pc/text_screen.h"
#include "pc/utf8.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace view {

class Charset {
  public:
    // The glyphs in UTF-8.
    static Charset utf8();
    // Printable ASCII only (the C and POSIX locales).
    static Charset ascii();
    // A character set other than UTF-8, by its iconv name: a glyph is the
    // one byte that draws it there, if any (multi-byte characters are left
    // out, as their width is not known). A name iconv does not know gives
    // ascii().
    static Charset for_codeset(const char *codeset);
    // The character set of the locale's LC_CTYPE (setlocale(LC_ALL, "")
    // first): UTF-8, ASCII for C and POSIX, or for_codeset.
    static Charset for_locale();

    [[nodiscard]] std::string_view glyph(unsigned char b) const {
        return {glyphs_[b].bytes.data(), glyphs_[b].size};
    }

    // The most bytes one glyph takes.
    static constexpr std::size_t max_glyph_bytes = 4;
    // Puts the glyph of b at to, which has room for max_glyph_bytes; returns
    // how many of them it takes.
    std::size_t put_glyph(char *to, unsigned char b) const {
        std::memcpy(to, glyphs_[b].bytes.data(), max_glyph_bytes);
        return glyphs_[b].size;
    }

    // Appends what shows the cell's character.
    void append(std::string &out, const pc::Cell &c) const {
        if ((c.flags & pc::Cell::unicode) == 0) {
            out += glyph(static_cast<unsigned char>(c.ch));
        } else {
            append_unicode(out, c.ch);
        }
    }

    // Appends the glyphs of cells that all hold code page 437 bytes.
    void append_glyphs(std::string &out, std::span<const pc::Cell> cells) const {
        const std::size_t at = out.size();
        out.resize(at + cells.size() * max_glyph_size);
        char *p = out.data() + at;
        for (const pc::Cell &c : cells) {
            const Encoded &e = glyphs_[static_cast<unsigned char>(c.ch)];
            std::memcpy(p, e.bytes.data(), max_glyph_size);
            p += e.size;
        }
        out.resize(static_cast<std::size_t>(p - out.data()));
    }

  private:
    static constexpr std::size_t max_glyph_size = max_glyph_bytes;
    using Encoded = pc::utf8::Encoded; // a glyph's bytes, whatever the charset

    enum class Kind { utf8, ascii, single_byte };

    void append_unicode(std::string &out, char32_t c) const;

    std::array<Encoded, 256> glyphs_{};
    Kind kind_ = Kind::utf8;
    // With Kind::single_byte: the character each byte 0x80-0xFF draws, or 0
    // where it draws none.
    std::array<char32_t, 128> high_{};
};

} // namespace view
