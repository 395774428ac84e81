// The PC text attribute: foreground in bits 0-3, background in bits 4-6,
// blink in bit 7; and the VGA colours it names.
#pragma once

#include <array>
#include <cstdint>

namespace pc::attr {

using Attr = std::uint8_t;

// Light grey on black: what the console holds before the program sets a colour.
constexpr Attr start = 0x07;

// The attribute's two parts: each colour setting replaces one and keeps the
// other.
constexpr Attr background_mask = 0x70;
constexpr Attr foreground_and_blink = 0x8F;
constexpr Attr blink = 0x80;

constexpr Attr with_background(Attr a, int c) {
    return static_cast<Attr>((a & foreground_and_blink) |
                             ((static_cast<unsigned>(c) << 4) & background_mask));
}

constexpr Attr with_foreground(Attr a, int c) {
    return static_cast<Attr>((a & background_mask) |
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

} // namespace pc::attr
