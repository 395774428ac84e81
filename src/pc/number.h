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

// The decimal digits of n (n >= 0) at to, which has room for them; returns
// their end. A terminal's rows and columns, almost all below 100, come
// hundreds of times a picture in cursor moves: those two digits are put by
// hand, cheaper than std::to_chars's call.
[[gnu::always_inline]] inline char *put_decimal(char *to, int n) {
    constexpr int ten = 10;
    constexpr int hundred = 100;
    constexpr int int_digits = 10; // the most a non-negative int has
    if (n < ten) {
        *to = static_cast<char>('0' + n);
        return to + 1;
    }
    if (n < hundred) {
        to[0] = static_cast<char>('0' + n / ten);
        to[1] = static_cast<char>('0' + n % ten);
        return to + 2;
    }
    return std::to_chars(to, to + int_digits, n).ptr;
}

} // namespace pc
