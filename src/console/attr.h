// The PC text attribute: foreground in bits 0-3, background in bits 4-6,
// blink in bit 7; and how it is drawn with SGR sequences.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dos::attr {

using Attr = std::uint8_t;

// Light grey on black: what the console holds before the program sets a colour.
constexpr Attr start = 0x07;

constexpr Attr background_mask = 0x70;
constexpr Attr keep_for_background = 0x8F; // foreground and blink stay
constexpr Attr keep_for_foreground = 0x70; // background stays
constexpr Attr foreground_and_blink = 0x8F;
constexpr Attr blink = 0x80;

constexpr Attr with_background(Attr a, int c) {
    return static_cast<Attr>((a & keep_for_background) |
                             ((static_cast<unsigned>(c) << 4) & background_mask));
}

constexpr Attr with_foreground(Attr a, int c) {
    return static_cast<Attr>((a & keep_for_foreground) |
                             (static_cast<unsigned>(c) & foreground_and_blink));
}

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};

// The VGA text palette, by PC colour number; colour 6 is brown, not dark yellow.
inline constexpr std::array<Rgb, 16> vga = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// PC colour number to SGR colour offset (30 + offset, 40 + offset): the PC
// counts blue-green-red, SGR red-green-blue, so blue (1) and red (4), cyan (3)
// and brown (6) swap.
inline constexpr std::array<int, 8> sgr_offset = {0, 4, 2, 6, 1, 5, 3, 7};

enum class Palette {
    ansi16,    // SGR 30-37/90-97 and 40-47, the terminal's own shades
    truecolor, // SGR 38;2 and 48;2 with the VGA values
    // No colour: the attributes as the PC's monochrome display adapter
    // showed them. Black on light grey is reverse video (SGR 7), black on
    // black hidden (8), blue on black underlined (4), anything else normal;
    // an intense foreground is bold (1), blink blinks (5). So light grey on
    // black is the terminal's normal pen and bright white on black is bold.
    monochrome,
};

// Monochrome when NO_COLOR is set and not empty (no-color.org), else
// truecolor where COLORTERM announces it, else the 16 SGR colours.
Palette palette_for(const char *colorterm, const char *no_color);

// Appends one SGR sequence that sets the pen to a, from a reset.
void append_sgr(std::string &out, Attr a, Palette p);

// Appends the SGR sequence that gives back the terminal's default pen.
void append_default_pen(std::string &out);

} // namespace dos::attr
