// printf's formatting, keeping apart the program's own text and what its
// string arguments bring: the program's texts are code page 437, while a
// string handed to %s in a message (a file name, as typed) is in the
// locale's encoding.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace pc {

struct FormattedPart {
    std::string text;
    bool from_string_argument = false; // the output of a %s (or %ls)
};

// Formats as vsnprintf does, conversion by conversion, in order; a %n is
// skipped. Reads a copy of args.
std::vector<FormattedPart> formatted(const char *format, va_list args);

} // namespace pc
