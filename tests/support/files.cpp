#include "files.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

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

} // namespace kaflo_test
