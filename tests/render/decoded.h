// kaflo-render's outputs read back with the libraries themselves (giflib,
// libpng), and the VGA font read straight from its file, so that the tests
// compare pixels with the font and not with kaflo-render's own reading.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kaflo_test {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Rgb &c);

inline constexpr Rgb vga_black{0x00, 0x00, 0x00};
inline constexpr Rgb vga_grey{0xAA, 0xAA, 0xAA};
inline constexpr Rgb vga_white{0xFF, 0xFF, 0xFF};
// The VGA's 16 colours by PC colour number.
const std::vector<Rgb> &vga_palette();

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels; // row by row
    [[nodiscard]] const Rgb &at(int x, int y) const {
        return pixels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x));
    }
};

struct GifFrame {
    Image image; // the whole picture once this frame is drawn
    int left = 0, top = 0, width = 0, height = 0;
    int delay_cs = 0;
    int disposal = 0;
    int transparent = -1;
};

struct Gif {
    int width = 0;
    int height = 0;
    std::vector<Rgb> palette; // the global one
    bool has_local_palettes = false;
    std::optional<int> loop; // from the NETSCAPE2.0 block
    std::vector<GifFrame> frames;
    [[nodiscard]] int total_cs() const;
};

// Throw std::runtime_error when the file is not a good GIF or PNG.
Gif decode_gif(const std::string &path);
struct Png {
    Image image;
    int bit_depth = 0;
    int colour_type = 0;
    std::vector<Rgb> palette;
};
Png decode_png(const std::string &path);

// /usr/share/consolefonts/default8x16.psf.gz: a PSF1 font of 256 glyphs in
// code page 437 order.
struct VgaFont {
    int height = 0;
    std::vector<std::uint8_t> glyphs;
    [[nodiscard]] std::span<const std::uint8_t> glyph(unsigned char b) const {
        return std::span(glyphs).subspan(static_cast<std::size_t>(b) *
                                             static_cast<std::size_t>(height),
                                         static_cast<std::size_t>(height));
    }
};
const VgaFont &vga_font();
inline constexpr const char *vga_font_path = "/usr/share/consolefonts/default8x16.psf.gz";

// How the cells are laid out in a picture.
struct CellShape {
    int dots = 9;
    int scale = 1;
};

// Whether the cell (row, col) shows byte b's glyph in fg on bg, pixel for
// pixel: 8 columns from the font, and in 9-dot cells a ninth that repeats
// the eighth for 0xC0-0xDF and is background for every other byte.
testing::AssertionResult cell_shows(const Image &img, CellShape shape, int row, int col,
                                    unsigned char b, Rgb fg, Rgb bg);

// Whether the picture is the player's banner, in bright white on black.
testing::AssertionResult shows_banner_picture(const Image &img);

} // namespace kaflo_test
