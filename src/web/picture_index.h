// The pictures kaflo's program will show of a file, counted from the file's
// bytes as they come, before the program gets to them: where each picture's
// reads begin, and how many pictures there are once the file has ended. The
// reads are cut by the DOS text file's own rules (pc::ReadCutter); the loop
// over them is the program's: `height` fgets of its 100-byte line a
// picture, and pictures until a read meets the end of the file.
#pragma once

#include "pc/textfile.h"

#include <cstdint>
#include <span>

namespace web {

class PictureIndex {
  public:
    // kaflo.cpp's buffer for a line, char ligne[100], which its fgets fills.
    static constexpr int line_size = 100;

    // height as the program took it from its command line.
    explicit PictureIndex(int height);

    // The file's next bytes; on_start(number, offset) is called for each
    // picture after the first whose reads begin in them, with the offset
    // of its first byte.
    template <typename OnStart> void feed(std::span<const char> bytes, OnStart on_start) {
        if (endless()) {
            return;
        }
        cutter_.feed(bytes, [this, &on_start](std::uint64_t offset) {
            if (++reads_ % height_ == 0) {
                on_start(reads_ / height_ + 1, offset);
            }
        });
    }

    // The program reads nothing, and shows empty pictures until a key.
    [[nodiscard]] bool endless() const { return height_ <= 0; }
    // A Ctrl-Z has ended the file before its last byte.
    [[nodiscard]] bool ended() const { return cutter_.ended(); }

    // The pictures of the file, once every byte up to its end has been
    // fed: one for each height reads, and the one of the read that meets
    // the end (empty when the file ends with its picture's last line). 0
    // for an endless file.
    [[nodiscard]] std::int64_t pictures() const { return endless() ? 0 : reads_ / height_ + 1; }

  private:
    int height_;
    pc::ReadCutter cutter_{line_size};
    std::int64_t reads_ = 0; // reads completed before the end of the file
};

} // namespace web
