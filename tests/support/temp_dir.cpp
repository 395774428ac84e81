/*
 * Creates a uniquely named directory under the system's temporary path, makes files and FIFOs in
 * it on request, and deletes it on destruction. Failures to create throw, while failures to delete
 * are ignored.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kaflo_test {

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so this has to be a writable string.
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
    // close flushes what is still buffered, so only a check after it catches a full disk.
    if (!out) {
        throw std::runtime_error("cannot write " + p.string());
    }
    return p.string();
}

std::string TempDir::fifo(std::string_view name) const {
    const std::string p = (path_ / name).string();
    if (::mkfifo(p.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make the FIFO " + p);
    }
    return p;
}

} // namespace kaflo_test
