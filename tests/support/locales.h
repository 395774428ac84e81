// Locales and terminal types for the tests that the test machine need not
// have installed: each is made the first time it is asked for, in a
// directory of its own that the program is pointed to, and removed at the
// end of the test program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kaflo_test {

// The environment entries (LOCPATH, LANG) of an 8-bit ISO 8859-1 locale,
// fr_FR.ISO-8859-1, made with localedef; nullopt when it cannot be made
// (Debian's locales package gives localedef what it needs).
const std::optional<std::vector<std::string>> &latin1_locale();

// The same for any locale localedef can make from a locale source and a
// character map, e.g. ("ru_RU", "KOI8-R"): named source.charmap, made once.
std::optional<std::vector<std::string>> made_locale(const std::string &source,
                                                    const std::string &charmap);

// The environment entries (TERMINFO, TERM) of a terminal type whose
// terminfo entry has no cursor addressing (cup), made with tic; nullopt
// when it cannot be made.
const std::optional<std::vector<std::string>> &terminal_without_cursor_addressing();

} // namespace kaflo_test
