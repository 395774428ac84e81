// Decimal numbers appended to text, without the C library's locale or a
// temporary string: escape sequences, asciicasts and reports all need them.
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <string>

namespace pc {

template <std::integral N> void append_number(std::string &out, N n) {
    std::array<char, 24> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n);
    (void)ec; // 24 digits hold any 64-bit value
    out.append(buf.data(), end);
}

} // namespace pc
