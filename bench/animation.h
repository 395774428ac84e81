// Animation files for the benchmarks: pictures of printable ASCII, written
// to disk in a stream so that even a very large file needs little memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace bench {

struct AnimationShape {
    int lines = 24;   // lines per picture: one 80x25 screen without scrolling
    int columns = 79; // characters per line, before its line end
};

// Text that appears only in the last picture, so that a reader of the
// terminal can tell when everything has arrived.
constexpr std::string_view last_picture_mark = "@@LAST-PICTURE@@";

// Bytes of one picture in the file, line ends included.
constexpr std::uint64_t picture_bytes(AnimationShape s) {
    return static_cast<std::uint64_t>(s.lines) * static_cast<std::uint64_t>(s.columns + 1);
}

// Writes `pictures` pictures to path; the last one holds last_picture_mark.
// The text never holds '@', so the mark cannot appear anywhere else.
void write_animation(const std::filesystem::path &path, std::uint64_t pictures,
                     AnimationShape shape = {});

// A file name in the temporary directory, unique to this process.
std::filesystem::path temp_path(std::string_view stem);

} // namespace bench
