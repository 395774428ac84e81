/*
 * Reads whole files with plain system calls and answers questions about processes from /proc.
 * parent_of takes its text from proc_file, which is read_file on a built path, so a process that
 * has gone turns into empty text and then into -1. all_pids goes by the folder names instead.
 */
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace kaflo_test {

std::string read_file(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    std::string text;
    std::array<char, 64 * 1024> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n > 0) {
            text.append(buf.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            text.clear(); // half of a file is no file: gone meanwhile
        }
        break;
    }
    ::close(fd);
    return text;
}

std::string proc_file(pid_t pid, const char *name) {
    return read_file("/proc/" + std::to_string(pid) + "/" + name);
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (const dirent *e = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Only names that are digits to the end pass: "42" does, while "self" parses as 0.
        if (pid > 0 && *end == '\0') {
            pids.push_back(static_cast<pid_t>(pid));
        }
    }
    ::closedir(proc);
    return pids;
}

pid_t parent_of(pid_t pid) {
    // The newline ties the match to the start of a line; atol then skips the blank before the
    // number.
    constexpr std::string_view field = "\nPPid:";
    const std::string status = proc_file(pid, "status");
    const std::size_t at = status.find(field);
    return at == std::string::npos
               ? -1
               : static_cast<pid_t>(std::atol(status.c_str() + at + field.size()));
}

} // namespace kaflo_test
