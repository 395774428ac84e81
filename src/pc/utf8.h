// UTF-8 of one code point, at compile time too (the glyph table is built
// with it).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc::utf8 {

struct Encoded {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
    [[nodiscard]] constexpr std::string_view view() const { return {bytes.data(), size}; }
};

// Uses the shortest form for c, which must not be above 0x10FFFF: 0x2588 takes three bytes, E2 96
// 88.
constexpr Encoded encode(char32_t c) {
    Encoded u;
    // size is both the count so far and the index of the next free byte.
    auto put = [&u](char32_t v) { u.bytes[u.size++] = static_cast<char>(v); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
    return u;
}

inline void append(std::string &out, char32_t c) {
    // The view points into the temporary Encoded, which lives until the append is done.
    out += encode(c).view();
}

} // namespace pc::utf8
