#include "temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kaflo_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kaflo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name, std::string_view bytes) const {
    const std::filesystem::path p = path_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + p.string());
    }
    return p.string();
}

std::string read_file(const std::filesystem::path &path) {
    // read(2) rather than a stream: libstdc++'s file buffer throws when a
    // read fails, as one of /proc does once its process has gone.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            text.clear(); // gone meanwhile
        }
        break;
    }
    ::close(fd);
    return text;
}

std::string TempDir::fifo(std::string_view name) const {
    const std::string p = (path_ / name).string();
    if (::mkfifo(p.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make the FIFO " + p);
    }
    return p;
}

} // namespace kaflo_test
