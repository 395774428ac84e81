// One picture of the playback (or the banner) as a PNG: 4-bit indexed, the
// VGA's 16 colours in its palette, index = PC colour number.
#pragma once

#include "pc/output_file.h"
#include "picture_sink.h"
#include "vga/cell_painter.h"
#include "vga/screen_picture.h"

#include <cstdint>
#include <string>

namespace render {

class PngWriter : public PictureSink {
  public:
    // number: which picture, from 1; 0 for the banner. animation names the
    // file in the message when it has fewer pictures.
    PngWriter(pc::OutputFile &out, const vga::CellPainter &painter, pc::ScreenSize size,
              std::uint64_t number, std::string animation);

    void picture(pc::TextScreen &screen, std::uint32_t ms) override;
    [[nodiscard]] bool wants_more() const override { return !written_ && number_ != 0; }
    void end(pc::TextScreen &screen, bool banner) override;

  private:
    void write(const pc::TextScreen &screen);

    pc::OutputFile &out_;
    vga::ScreenPicture picture_;
    std::uint64_t number_;
    std::string animation_;
    std::uint64_t seen_ = 0;
    bool written_ = false;
};

} // namespace render
