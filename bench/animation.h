// Animation files for the benchmarks, written to disk in a stream so that
// even a very large file needs little memory. The same files on every run and
// every machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace bench {

struct AnimationShape {
    int lines = 24;   // lines per picture: one 80x25 screen without scrolling
    int columns = 79; // characters per line, before its line end: no wrap on 80 columns
};

// Text that appears only at the start of the bottom line of the last
// picture, so that a reader of the terminal can tell when everything has
// arrived. Its characters appear nowhere else in any animation here (nor in
// the examples), so that every one of its cells changes in the last picture
// and a player that sends only changed cells sends it whole; no two
// neighbours are alike, so that no repeat sequence can shorten it.
constexpr std::string_view last_picture_mark = "@#$&@#$&@#$&@#$&";

// Bytes of one picture in the file, line ends included.
constexpr std::uint64_t picture_bytes(AnimationShape s) {
    return static_cast<std::uint64_t>(s.lines) * static_cast<std::uint64_t>(s.columns + 1);
}

enum class Glyphs {
    ascii,     // printable ASCII: one byte to the terminal
    cp437_art, // shades, box drawing and blocks (0xB0-0xDF): three bytes of UTF-8
};

// Pictures in which every cell differs from the same cell of the picture
// before, so that sending only the changes saves nothing.
void write_changing_animation(const std::filesystem::path &path, std::uint64_t pictures,
                              Glyphs glyphs, AnimationShape shape = {});

// A block of full-block glyphs moving one cell right and down a picture over a
// still page of text, bouncing off the edges. No mark.
struct MovingBlock {
    int width = 8;
    int height = 4;
};
void write_moving_block(const std::filesystem::path &path, std::uint64_t pictures,
                        MovingBlock block = {}, AnimationShape shape = {});

// The pictures of an animation file (`height` lines each) `loops` times over,
// then its last picture once more with the mark. Throws when the file
// already holds one of the mark's characters. Returns the pictures in one
// loop.
std::uint64_t write_marked_copy(const std::filesystem::path &path,
                                const std::filesystem::path &animation, int height, int loops);

} // namespace bench
