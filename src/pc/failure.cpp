/*
 * Builds messages that name a file and its fault, and turns the exception being handled into text
 * on stderr and an exit status.
 */
#include "failure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace pc {

std::string about(const std::string &name, const std::string &what) {
    return name + ": " + what;
}

std::string about_errno(const std::string &name, int error) {
    return about(name, std::strerror(error));
}

std::string about_errno(const std::string &name, const std::string &what, int error) {
    return about(name, what + ": " + std::strerror(error));
}

int report_failure(std::string_view program) {
    const auto length = static_cast<int>(program.size());
    const char *const name = program.data();
    try {
        // Rethrows what main's handler holds, so this must be called within a catch block: with no
        // exception in hand, throw; ends the program. UsageError comes before Failure, its base,
        // which would take it otherwise.
        throw;
    } catch (const UsageError &e) {
        std::fprintf(stderr, "%.*s: %s\nTry '%.*s --help' for more.\n", length, name, e.what(),
                     length, name);
        return usage_status;
    } catch (const Failure &e) {
        std::fprintf(stderr, "%.*s: %s\n", length, name, e.what());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%.*s: out of memory\n", length, name);
    }
    return EXIT_FAILURE;
}

} // namespace pc
