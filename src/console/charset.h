// How the characters of the text screen are written to the output: the
// glyph of every code page 437 byte, encoded once, and the encoding of the
// characters that came from outside (see Cell::unicode).
#pragma once

#include "text_screen.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace dos {

class Charset {
  public:
    // The glyphs in UTF-8.
    static Charset utf8();

    [[nodiscard]] std::string_view glyph(unsigned char b) const {
        return {glyphs_[b].bytes.data(), glyphs_[b].size};
    }

    // Appends what shows the cell's character.
    void append(std::string &out, const Cell &c) const {
        if ((c.flags & Cell::unicode) == 0) {
            out += glyph(static_cast<unsigned char>(c.ch));
        } else {
            append_unicode(out, c.ch);
        }
    }

    // Appends the glyphs of cells that all hold code page 437 bytes.
    void append_glyphs(std::string &out, std::span<const Cell> cells) const {
        const std::size_t at = out.size();
        out.resize(at + cells.size() * max_glyph_size);
        char *p = out.data() + at;
        for (const Cell &c : cells) {
            const Encoded &e = glyphs_[static_cast<unsigned char>(c.ch)];
            std::memcpy(p, e.bytes.data(), max_glyph_size);
            p += e.size;
        }
        out.resize(static_cast<std::size_t>(p - out.data()));
    }

  private:
    static constexpr std::size_t max_glyph_size = 4;
    struct Encoded {
        std::array<char, 4> bytes{};
        std::uint8_t size = 0;
    };

    void append_unicode(std::string &out, char32_t c) const;

    std::array<Encoded, 256> glyphs_{};
    bool utf8_ = true;
};

} // namespace dos
