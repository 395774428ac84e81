/*
 * Finds programs, builds the environment and the null-ended pointer arrays that exec takes, and
 * does descriptor I/O that carries on after EINTR. The environment functions copy environ into
 * strings of their own, and pointers_to then exposes such strings without copying, so a string
 * vector has to be finished before its pointers are taken.
 */
#include "process_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <unistd.h>

extern char **environ;

namespace kaflo_test {

std::string find_in_path(std::string_view name) {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + std::string(name);
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

std::vector<std::string> own_environment() {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    return env;
}

std::vector<std::string> terminal_environment(const std::vector<std::string> &changes) {
    // Without an = find gives npos and substr keeps the whole entry, so "TERM" and "TERM=dumb"
    // both name TERM.
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    const auto changed = [&](std::string_view name) {
        return std::any_of(changes.begin(), changes.end(),
                           [&](const std::string &c) { return name_of(c) == name; });
    };
    // What says which terminal this is and how to write to it is the
    // harness's; the rest of the test's environment goes through (what the
    // sanitizers are told, among others).
    const auto harness_owns = [](std::string_view name) {
        return name == "TERM" || name == "COLORTERM" || name == "LINES" || name == "COLUMNS" ||
               name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_") ||
               name == "LOCPATH" || name == "NO_COLOR";
    };
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string_view name = name_of(*e);
        if (!harness_owns(name) && !changed(name)) {
            env.emplace_back(*e);
        }
    }
    // A change to either name suppresses its default here, so "LANG" alone leaves LANG unset and
    // "LANG=C" does not end up beside a second LANG.
    for (const std::string_view fixed : {"TERM=xterm-256color", "LANG=C.UTF-8"}) {
        if (!changed(name_of(fixed))) {
            env.emplace_back(fixed);
        }
    }
    for (const std::string &c : changes) {
        if (c.find('=') != std::string::npos) {
            env.push_back(c);
        }
    }
    return env;
}

std::vector<char *> pointers_to(std::vector<std::string> &strings) {
    std::vector<char *> p;
    for (std::string &s : strings) {
        // Points into the string's own buffer: adding to the vector or altering a string
        // afterwards can leave the pointer dangling.
        p.push_back(s.data());
    }
    p.push_back(nullptr);
    return p;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t w = ::write(fd, bytes.data(), bytes.size());
        if (w < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes written counts as failure too, since retrying could loop for ever.
        if (w <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
}

bool wait_readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // A hang-up or an error also makes poll return 1, so true can mean that the next read
        // reports the end.
        return r > 0;
    }
}

} // namespace kaflo_test
