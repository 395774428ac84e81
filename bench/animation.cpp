#include "animation.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

constexpr std::size_t write_chunk = 1 << 20;
constexpr char first_printable = ' ';
constexpr char last_printable = '~';
constexpr char excluded = '@'; // reserved for the mark

// A small fixed generator: the same file on every run and every machine.
class Letters {
  public:
    char next() {
        for (;;) {
            state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
            const auto span = static_cast<std::uint64_t>(last_printable - first_printable + 1);
            const char c = static_cast<char>(first_printable + (state_ >> 33) % span);
            if (c != excluded) {
                return c;
            }
        }
    }

  private:
    std::uint64_t state_ = 0x6b61666c6fULL;
};

} // namespace

void write_animation(const std::filesystem::path &path, std::uint64_t pictures,
                     AnimationShape shape) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot create " + path.string());
    }
    Letters letters;
    std::string buffer;
    buffer.reserve(write_chunk + picture_bytes(shape));
    for (std::uint64_t p = 0; p < pictures; ++p) {
        const std::size_t picture_start = buffer.size();
        for (int l = 0; l < shape.lines; ++l) {
            for (int c = 0; c < shape.columns; ++c) {
                buffer += letters.next();
            }
            buffer += '\n';
        }
        if (p + 1 == pictures) {
            const std::size_t room = std::min<std::size_t>(last_picture_mark.size(),
                                                           static_cast<std::size_t>(shape.columns));
            buffer.replace(picture_start, room, last_picture_mark.substr(0, room));
        }
        if (buffer.size() >= write_chunk) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
        }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::filesystem::path temp_path(std::string_view stem) {
    return std::filesystem::temp_directory_path() /
           (std::string(stem) + "-" + std::to_string(::getpid()) + ".txt");
}

} // namespace bench
