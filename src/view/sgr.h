// How a PC attribute is drawn on a terminal: the SGR sequence of its
// colours, in one of three palettes.
#pragma once

#include "pc/attr.h"

#include <array>
#include <string>

namespace view::sgr {

using Attr = pc::attr::Attr;

// PC colour number to SGR colour offset (30 + offset, 40 + offset): the PC
// counts blue-green-red, SGR red-green-blue, so blue (1) and red (4), cyan (3)
// and brown (6) swap.
inline constexpr std::array<int, 8> colour_offset = {0, 4, 2, 6, 1, 5, 3, 7};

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

// Appends one SGR sequence that draws in a's colours from here on, from a
// reset.
void append(std::string &out, Attr a, Palette p);

// Appends the SGR sequence that gives back the terminal's own colours.
void append_reset(std::string &out);

} // namespace view::sgr
