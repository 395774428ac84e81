// What the fuzz targets use to report a broken property: the message, then
// abort(), which libFuzzer records as a crash with the input that caused it.
// (assert() would vanish under NDEBUG in the optimised builds.)
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kaflo_fuzz {

[[noreturn]] inline void fail(const char *what, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

} // namespace kaflo_fuzz

#define REQUIRE(condition)                                                                         \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            ::kaflo_fuzz::fail(#condition, __FILE__, __LINE__);                                    \
        }                                                                                          \
    } while (false)
