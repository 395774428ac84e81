/*
 * Loads a console font from disk into memory and hands the bytes to PsfFont::parse. load_font
 * picks the path and passes it to read_font_file, which reads through zlib, so gzip'd and plain
 * files take the same route. Failures to open, read or accept the file leave as BadFont.
 */
#include "font_file.h"

#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace vga {
namespace {

struct GzFile {
    void operator()(gzFile f) const { gzclose(f); }
};

} // namespace

PsfFont read_font_file(const std::string &path) {
    // Cleared first so that a nonzero errno after a failed gzopen comes from that call and not
    // from earlier work.
    errno = 0;
    std::unique_ptr<gzFile_s, GzFile> f(gzopen(path.c_str(), "rb"));
    if (f == nullptr) {
        throw BadFont(path, errno != 0 ? std::strerror(errno) : "cannot be read");
    }
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 16384> chunk{};
    for (;;) {
        const int n = gzread(f.get(), chunk.data(), chunk.size());
        if (n < 0) {
            int code = 0;
            const char *message = gzerror(f.get(), &code);
            // The text is built before the throw unwinds f, since zlib's message belongs to the
            // open file.
            throw BadFont(path, code == Z_ERRNO
                                    ? std::strerror(errno)
                                    : std::string("damaged gzip data (") + message + ")");
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
        // Checked after each chunk, so a small file that inflates hugely is dropped at most 16384
        // bytes past the limit.
        if (bytes.size() > PsfFont::max_file_size) {
            throw BadFont(path, "too large for a console font");
        }
    }
    return PsfFont::parse(bytes, path);
}

PsfFont load_font(const std::string &given, const std::string &default_path) {
    if (!given.empty()) {
        return read_font_file(given);
    }
    struct stat st {};
    if (::stat(default_path.c_str(), &st) != 0) {
        throw BadFont(default_path, "missing: the default font comes with Debian's package "
                                    "console-data; install it or give a font with --font");
    }
    return read_font_file(default_path);
}

} // namespace vga
