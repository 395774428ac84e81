// Reading a decimal number as "%d" does, into the PC's 16-bit int.
#pragma once

#include <cstdint>

namespace pc {

// Skips white space, takes an optional sign and decimal digits, and stops at
// the first other character. Stores n and returns 1 only when the number
// fits in 16 bits; returns 0 when there are no digits or it does not fit,
// -1 when text is empty or only white space (as sscanf's EOF).
int scan_int16(const char *text, std::int16_t &n);

} // namespace pc
