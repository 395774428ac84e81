// Code page 437: the characters of the PC text screen, as UTF-8.
#pragma once

#include <string_view>

namespace dos::cp437 {

// The glyph that the PC screen draws for byte b. Control bytes have glyphs
// too (0x01 is a smiling face, 0x1B an arrow), so this never returns a
// control character; 0x00 draws as a blank.
std::string_view glyph(unsigned char b);

// The Unicode code point of that glyph (0x00 gives U+0020).
char32_t code_point(unsigned char b);

} // namespace dos::cp437
