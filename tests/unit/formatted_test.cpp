// printf's formatting, conversion by conversion, with the output of each
// string argument kept apart from the program's own text.
#include "pc/formatted.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The parts as text: a string argument's output in [brackets].
std::string parts(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string s;
    for (const pc::FormattedPart &p : pc::formatted(format, args)) {
        s += p.from_string_argument ? "[" + p.text + "]" : p.text;
    }
    va_end(args);
    return s;
}

// The whole text, as it comes out of vsnprintf and of formatted.
std::pair<std::string, std::string> both(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, args);
    std::string ours;
    for (const pc::FormattedPart &p : pc::formatted(format, again)) {
        ours += p.text;
    }
    va_end(again);
    va_end(args);
    return {buf, ours};
}

TEST(Formatted, StringArgumentsApart) {
    EXPECT_EQ(parts("Impossible d'ouvrir %s!\n", "\xc3\xa9t\xc3\xa9.txt"),
              "Impossible d'ouvrir [\xc3\xa9t\xc3\xa9.txt]!\n");
    EXPECT_EQ(parts("%s", "line"), "[line]");
    EXPECT_EQ(parts("%s%s", "a", "b"), "[a][b]");
    EXPECT_EQ(parts("100%% %s", "x"), "100% [x]");
    EXPECT_EQ(parts("no conversion"), "no conversion");
    EXPECT_EQ(parts("%d items in %s", 3, "box"), "3 items in [box]");
    EXPECT_EQ(parts("[%5.2s]", "abc"), "[[   ab]]");
}

// The same text as vsnprintf, whatever the conversions, so that the
// arguments are taken with their right types.
TEST(Formatted, SameTextAsVsnprintf) {
    const auto check = [](const std::pair<std::string, std::string> &r) {
        EXPECT_EQ(r.second, r.first);
    };
    check(both("%d %i %u %x %X %o", -5, 42, 7U, 255U, 255U, 8U));
    check(both("%ld %lld %lu %zu %zd %jd %td", -1L, -2LL, 3UL, std::size_t{4}, ssize_t{-5},
               std::intmax_t{6}, std::ptrdiff_t{-7}));
    check(both("%hhd %hd %hhu", 300, 70000, 300));
    check(both("%c%c %5c|%-3c|", 'a', 'b', 'c', 'd'));
    check(both("%f %.3e %g %10.4f %a %Lf", 1.5, 12345.678, 0.0001, 3.14159, 1.0, 2.5L));
    check(both("%*d|%-*d|%.*f|%*.*s|", 5, 1, 4, 2, 2, 3.14159, 6, 2, "abcdef"));
    check(both("%+d % d %#x %#o %05d", 5, 5, 255U, 8U, 42));
    check(both("%p", static_cast<void *>(nullptr)));
    check(both("%ls", L"wide"));
    check(both("%s and %d%%", "str", 99));
}

TEST(Formatted, OddFormats) {
    int n = -1;
    EXPECT_EQ(parts("ab%ncd", &n), "abcd");
    EXPECT_EQ(n, -1); // nothing written through %n
    EXPECT_EQ(parts("trailing %"), "trailing %");
    EXPECT_EQ(parts("%y is not one"), "%y is not one");
}

} // namespace
