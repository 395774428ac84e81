/*
 * Reads one decimal number from the start of a text by hand, checking its range as it goes; n is
 * written only when the result is 1.
 */
#include "scan.h"

#include <limits>

namespace pc {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

int scan_int16(const char *text, std::int16_t &n) {
    constexpr long lowest = std::numeric_limits<std::int16_t>::min();
    constexpr long highest = std::numeric_limits<std::int16_t>::max();
    const char *p = text;
    while (is_space(*p)) {
        ++p;
    }
    if (*p == '\0') {
        return -1;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!is_digit(*p)) {
        return 0;
    }
    long magnitude = 0;
    bool too_big = false;
    for (; is_digit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // The limit is 32768, not 32767, so that "-32768" passes. Clamping keeps a long row of
        // digits from overflowing, and too_big remembers it: "-99999" would otherwise end as a
        // valid -32768.
        if (magnitude > highest + 1) {
            too_big = true;
            magnitude = highest + 1; // keep reading the digits, not the value
        }
    }
    const long value = negative ? -magnitude : magnitude;
    if (too_big || value < lowest || value > highest) {
        return 0;
    }
    n = static_cast<std::int16_t>(value);
    return 1;
}

} // namespace pc
