// Text that the user typed (the command line), which is in the locale's
// encoding rather than code page 437: how it goes onto the PC's screen.
// On the PC what was typed was code page 437; here a character of the
// locale's encoding is shown as itself, and everything else as on the PC.
#pragma once

#include <string_view>
#include <vector>

namespace pc::typed_text {

struct Piece {
    // Bytes to write to the screen as code page 437, by the PC's rules (so
    // that a control byte is drawn as its glyph or acts as on the PC, and
    // is never sent as a control); empty when ch is set.
    std::string_view bytes;
    // A character beyond ASCII of the locale's encoding, one column wide,
    // never a control; 0 when bytes is set.
    char32_t ch = 0;
};

// Splits text by the locale's LC_CTYPE: ASCII, bytes that are not valid
// there and characters that are controls (C1) or not one column wide go as
// bytes; the other characters as themselves.
std::vector<Piece> split(std::string_view text);

} // namespace pc::typed_text
