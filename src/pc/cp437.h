// Code page 437: the characters of the PC text screen, as UTF-8.
#pragma once

#include <string_view>

namespace pc::cp437 {

// The glyph that the PC screen draws for byte b. Control bytes have glyphs
// too (0x01 is a smiling face, 0x1B an arrow), so this never returns a
// control character; 0x00 draws as a blank.
std::string_view glyph(unsigned char b);

// The Unicode code point of that glyph (0x00 gives U+0020).
char32_t code_point(unsigned char b);

// A printable ASCII character that looks most like that glyph, for an
// output that has no such glyph: b itself for printable ASCII; box lines
// as - = | and their corners and joints as +, shades and blocks as . : % #,
// accented letters as their letter, arrows as > < ^ v, and the rest as
// their nearest letter or sign (* for the card suits and such).
char look_alike(unsigned char b);

} // namespace pc::cp437
