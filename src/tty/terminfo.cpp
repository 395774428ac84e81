/*
 * Answers a few yes-or-no questions about a terminal type from its compiled terminfo entry,
 * without a curses library. lookup refuses names that could not be a plain file name, then tries
 * the directories of search_path in turn and hands the first file that yields bytes to parse.
 * parse works on those bytes alone and checks the sizes they claim before it indexes by them.
 * Nothing is kept between calls, so each lookup reads the environment and the files again.
 */
#include "terminfo.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tty::terminfo {
namespace {

constexpr int legacy_magic = 0432;    // 16-bit numbers
constexpr int extended_magic = 01036; // 32-bit numbers
constexpr std::size_t header_size = 12;
constexpr std::size_t max_entry_size = 64 * 1024;
// Positions in the standard order of term(5).
constexpr int bce_index = 28;
constexpr int cup_index = 10;

// Joins two bytes, low one first, and keeps the sign: 1A 01 gives 282 (octal 0432), FF FF gives
// -1. The caller must know that at + 1 is inside s.
int short_at(std::string_view s, std::size_t at) {
    const auto lo = static_cast<unsigned char>(s[at]);
    const auto hi = static_cast<unsigned char>(s[at + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

bool read_small_file(const std::string &path, std::string &out) {
    // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    out.assign(max_entry_size, '\0');
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        // A read error ends the loop as the end of the file does, and what came before it is kept.
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        if (got == out.size()) {
            break;
        }
    }
    ::close(fd);
    out.resize(got);
    // An empty file counts as none, and so does a directory, whose read fails: the search goes on.
    return got > 0;
}

// The variable's value, or nullptr when it is unset or empty.
const char *given(const char *variable) {
    const char *value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The directories of a colon-separated list, its empty entries left out.
void append_dirs(std::string_view list, std::vector<std::string> &dirs) {
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        // Without a colon, substr takes all that is left. "a::b" adds a and b.
        if (const std::string_view dir = list.substr(0, colon); !dir.empty()) {
            dirs.emplace_back(dir);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        list.remove_prefix(colon + 1);
    }
}

// Where entries are looked for, in order: $TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, then the system's directories.
std::vector<std::string> search_path() {
    std::vector<std::string> dirs;
    if (const char *t = given("TERMINFO")) {
        dirs.emplace_back(t);
    }
    if (const char *home = given("HOME")) {
        dirs.push_back(std::string(home) + "/.terminfo");
    }
    if (const char *list = std::getenv("TERMINFO_DIRS")) {
        append_dirs(list, dirs);
    }
    for (const char *d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        dirs.emplace_back(d);
    }
    return dirs;
}

} // namespace

Capabilities parse(std::string_view e) {
    Capabilities caps;
    if (e.size() < header_size) {
        return caps;
    }
    const int magic = short_at(e, 0);
    if (magic != legacy_magic && magic != extended_magic) {
        return caps;
    }
    const int names = short_at(e, 2);
    const int bools = short_at(e, 4);
    const int nums = short_at(e, 6);
    const int strs = short_at(e, 8);
    if (names < 0 || bools < 0 || nums < 0 || strs < 0) {
        return caps;
    }
    const std::size_t number_size = magic == extended_magic ? 4 : 2;
    std::size_t at = header_size + static_cast<std::size_t>(names);
    const std::size_t bools_at = at;
    at += static_cast<std::size_t>(bools);
    // With 15 bytes of names and 38 booleans, at is 12 + 15 + 38 = 65 here and becomes 66.
    at += at % 2; // numbers start on an even byte
    at += static_cast<std::size_t>(nums) * number_size;
    const std::size_t strings_at = at;
    // The booleans lie before the string offsets, so this one test keeps both indexed reads below
    // inside e. Each count is at most 32767, so the sum cannot overflow.
    if (strings_at + static_cast<std::size_t>(strs) * 2 > e.size()) {
        return caps;
    }
    caps.found = true;
    // An entry may hold fewer values than the standard list; one past its count is taken as
    // absent.
    caps.back_color_erase = bce_index < bools && e[bools_at + bce_index] == 1;
    // An offset of -1 is absent, -2 cancelled.
    caps.cursor_address = cup_index < strs && short_at(e, strings_at + 2 * cup_index) >= 0;
    return caps;
}

Capabilities lookup(std::string_view term) {
    // A name that could climb out of the directories is no terminal type.
    if (term.empty() || term.find('/') != std::string_view::npos || term == "." || term == "..") {
        return {};
    }
    const std::string name(term);
    std::string entry;
    for (const std::string &dir : search_path()) {
        if (read_small_file(dir + "/" + name.substr(0, 1) + "/" + name, entry)) {
            // The first file with any content decides, even when parse rejects it: later
            // directories are not tried.
            return parse(entry);
        }
    }
    return {};
}

} // namespace tty::terminfo
