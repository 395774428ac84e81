// The pictures as an animated GIF, written frame by frame as they come, so
// that memory does not grow with their number.
//
// - One 16-colour global palette, the VGA's, index = PC colour number; no
//   local palettes.
// - Each frame stores only the rectangle that changed since the frame
//   before (disposal: leave in place); the first covers the whole screen.
//   Inside it the unchanged pixels may be transparent (frame_pixels.h).
//   A picture equal to the one shown adds its time to that frame.
// - Durations in centiseconds are rounded from the running time in
//   milliseconds, so the rounding errors never add up: a frame from a to b
//   lasts round(b / 10) - round(a / 10).
// - A picture shown for less than 20 ms (browsers slow frames below that to
//   100 ms) is merged into the next: it is left out, and its time goes to
//   the picture after it; the total stays the same. The last picture is
//   always kept.
// - The last picture lasts its pause and a hold of its own, as the player
//   keeps it until its key: 3 s unless asked otherwise, then the banner (3
//   s) when there is one, and the start again.
#pragma once

#include "frame_pixels.h"
#include "pc/output_file.h"
#include "picture_sink.h"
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

class GifWriter : public PictureSink {
  public:
    static constexpr std::uint64_t min_frame_ms = 20;
    // How long the banner stays before the animation starts again.
    static constexpr std::uint32_t banner_ms = 3000;
    static constexpr int max_loop = 0xFFFF;

    // How long the last picture stays besides its pause, unless asked.
    static constexpr std::uint32_t default_hold_ms = 3000;

    // loop: how many times a viewer plays it again after the first (0: forever);
    // hold_ms: the last picture's hold.
    GifWriter(pc::OutputFile &out, const vga::CellPainter &painter, pc::ScreenSize size, int loop,
              std::uint32_t hold_ms = default_hold_ms);

    void picture(pc::TextScreen &screen, std::uint32_t ms) override;
    void end(pc::TextScreen &screen, bool banner) override;

  private:
    struct Close {
        void operator()(GifFileType *g) const;
    };
    // The frame last taken: written once its end is known.
    struct Held {
        vga::Rect rect;
        std::uint64_t start_ms = 0;
        std::uint64_t end_ms = 0;
    };

    static int write_bytes(GifFileType *gif, const GifByteType *bytes, int n);
    void check(int result);
    [[nodiscard]] std::uint64_t frame_start() const { return held_ ? held_->end_ms : 0; }
    // The latest picture becomes the held frame, if it shows anything new.
    void take_latest(std::uint64_t end_ms);
    void write_held();
    void write_frame(const vga::Rect &r, std::uint64_t centiseconds);

    pc::OutputFile &out_;
    vga::ScreenPicture latest_;
    vga::Canvas shown_;  // what a viewer shows once the held frame is drawn
    vga::Canvas viewer_; // what it shows before: the frames written so far
    std::vector<pc::Cell> shown_cells_;
    std::vector<GifPixelType> line_;
    FramePixelChooser chooser_;
    std::unique_ptr<GifFileType, Close> gif_;
    std::optional<std::string> write_error_;
    std::optional<Held> held_;
    std::uint64_t now_ms_ = 0;
    bool pending_ = false; // the latest picture differs from the one shown
    std::uint32_t hold_ms_ = default_hold_ms;
    bool first_ = true;
    bool first_written_ = false;
};

} // namespace render
