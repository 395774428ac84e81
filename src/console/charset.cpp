/*
 * Builds the table of encoded glyphs that the inline methods of Charset read, and encodes single
 * Unicode characters on demand. The table is filled once per Charset, so drawing a code page byte
 * is only a lookup.
 */
#include "charset.h"

#include "cp437.h"

#include <algorithm>

namespace dos {
namespace {

// U+2588, for example, takes three bytes: E2 96 88.
void append_utf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

Charset Charset::utf8() {
    Charset c;
    for (int b = 0; b < 256; ++b) {
        const std::string_view g = cp437::glyph(static_cast<unsigned char>(b));
        Encoded &e = c.glyphs_[static_cast<std::size_t>(b)];
        // The size is capped at the array's four bytes; append_glyphs copies all four and then
        // advances by this size.
        e.size = static_cast<std::uint8_t>(std::min(g.size(), e.bytes.size()));
        std::copy_n(g.begin(), e.size, e.bytes.begin());
    }
    c.utf8_ = true;
    return c;
}

void Charset::append_unicode(std::string &out, char32_t c) const {
    if (utf8_) {
        append_utf8(out, c);
    } else {
        // Without UTF-8 each such character becomes one question mark.
        out += '?';
    }
}

} // namespace dos
