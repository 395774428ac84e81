// The pictures as an animated GIF, written frame by frame as they come, so
// that memory does not grow with their number.
//
// - One 16-colour global palette, the VGA's, index = PC colour number; no
//   local palettes.
// - Each frame stores only the rectangle that changed since the frame
//   before (disposal: leave in place); the first covers the whole screen.
//   Inside it the unchanged pixels may be transparent (frame_pixels.h).
// - Durations in centiseconds are rounded from the running time in
//   milliseconds, so the rounding errors never add up: a frame from a to b
//   lasts round(b / 10) - round(a / 10).
// - The frames and their times are those of every animated output
//   (animated_sink.h); a picture shown for less than 20 ms (browsers slow
//   frames below that to 100 ms) is merged into the next.
#pragma once

#include "animated_sink.h"
#include "frame_pixels.h"
#include "pc/output_file.h"
#include "vga/canvas.h"
#include "vga/cell_painter.h"
#include "vga/screen_picture.h"

#include <gif_lib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace render {

class GifWriter : public AnimatedSink {
  public:
    static constexpr std::uint64_t min_frame_ms = 20;
    static constexpr int max_loop = 0xFFFF;

    // loop: how many times a viewer plays it again after the first (0: forever);
    // hold_ms: the last picture's hold.
    GifWriter(pc::OutputFile &out, const vga::CellPainter &painter, pc::ScreenSize size, int loop,
              std::uint32_t hold_ms = default_hold_ms);

  private:
    struct Close {
        void operator()(GifFileType *g) const;
    };
    // The frame last taken: written once its end is known.
    struct Held {
        vga::Rect rect;
        std::uint64_t start_ms = 0;
    };

    static int write_bytes(GifFileType *gif, const GifByteType *bytes, int n);
    void check(int result);
    void frame(const vga::ScreenPicture &picture, std::span<const pc::Cell> before,
               std::uint64_t start_ms) override;
    void finish(std::uint64_t end_ms) override;
    void write_held(std::uint64_t end_ms);
    void write_frame(const vga::Rect &r, std::uint64_t centiseconds);

    pc::OutputFile &out_;
    vga::Canvas shown_;  // what a viewer shows once the held frame is drawn
    vga::Canvas viewer_; // what it shows before: the frames written so far
    std::vector<GifPixelType> line_;
    FramePixelChooser chooser_;
    std::unique_ptr<GifFileType, Close> gif_;
    std::optional<std::string> write_error_;
    std::optional<Held> held_;
    bool first_written_ = false;
};

} // namespace render
