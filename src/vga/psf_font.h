// A Linux console font (PSF version 1 or 2), 8 pixels wide:
// the glyphs that draw the text screen's cells.
//
// A font with a Unicode table is looked up by the code point of the cell's
// character, so fonts in any glyph order draw code page 437 right; a font
// without one is taken to be in code page 437 order. A character that a
// font with a table lacks is drawn as its replacement glyph (U+FFFD) where
// it has one, else as the character's ASCII look-alike (pc::cp437), else
// blank: never as whatever glyph sits at the byte's position.
#pragma once

#include "pc/failure.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vga {

// What is wrong with a font file: "name: what".
class BadFont : public pc::Failure {
  public:
    using Maker = std::function<BadFont(const std::string &what)>;
    BadFont(const std::string &name, const std::string &what);
};

class PsfFont {
  public:
    static constexpr int width = 8;
    static constexpr int max_height = 32;
    // No console font comes near this; past it the file is not one.
    static constexpr std::size_t max_file_size = std::size_t{1} << 20;

    // Checks and takes the font from the file's bytes (gunzipped); throws
    // BadFont naming name and the fault.
    static PsfFont parse(std::span<const std::uint8_t> bytes, const std::string &name);

    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] std::size_t glyph_count() const { return glyph_count_; }
    [[nodiscard]] bool has_unicode_table() const { return !by_code_point_.empty(); }

    // The glyph's rows, top first, the leftmost pixel in the high bit.
    [[nodiscard]] std::span<const std::uint8_t> glyph(std::size_t index) const;
    // Which glyph draws code page 437 byte b.
    [[nodiscard]] std::size_t index_for_byte(unsigned char b) const { return for_byte_[b]; }
    // Whether the font lacks the glyph of byte b, or of a character, so that
    // it is drawn as a stand-in.
    [[nodiscard]] bool lacks_byte(unsigned char b) const { return lacks_byte_[b]; }
    [[nodiscard]] bool lacks_code_point(char32_t c) const;
    [[nodiscard]] bool has_replacement() const;
    // Which glyph draws a Unicode character (U+FFFD's, or the blank, when the
    // font has none for it).
    [[nodiscard]] std::size_t index_for_code_point(char32_t c) const;

  private:
    PsfFont() = default;
    void read_table(std::span<const std::uint8_t> table, bool psf2, const BadFont::Maker &fault);
    void map_bytes();

    int height_ = 0;
    std::size_t glyph_count_ = 0;
    std::vector<std::uint8_t> glyphs_;
    std::unordered_map<char32_t, std::size_t> by_code_point_;
    std::array<std::size_t, 256> for_byte_{};
    std::array<bool, 256> lacks_byte_{};
};

} // namespace vga
