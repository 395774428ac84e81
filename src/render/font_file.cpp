#include "font_file.h"

#include "failure.h"

#include <zlib.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace render {
namespace {

struct GzFile {
    void operator()(gzFile f) const { gzclose(f); }
};

} // namespace

vga::PsfFont load_font(const std::string &path) {
    errno = 0;
    std::unique_ptr<gzFile_s, GzFile> f(gzopen(path.c_str(), "rb"));
    if (f == nullptr) {
        throw Failure(errno != 0 ? about_errno(path, errno) : about(path, "cannot be read"));
    }
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 16384> chunk{};
    for (;;) {
        const int n = gzread(f.get(), chunk.data(), chunk.size());
        if (n < 0) {
            int code = 0;
            const char *message = gzerror(f.get(), &code);
            throw Failure(code == Z_ERRNO
                              ? about_errno(path, errno)
                              : about(path, std::string("damaged gzip data (") + message + ")"));
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
        if (bytes.size() > vga::PsfFont::max_file_size) {
            throw Failure(about(path, "too large for a console font"));
        }
    }
    try {
        return vga::PsfFont::parse(bytes, path);
    } catch (const vga::BadFont &e) {
        throw Failure(e.what());
    }
}

} // namespace render
