// The pictures of a playback as an animated output shows them: when each
// frame starts, for every animated format alike.
//
// - A picture equal to the one shown adds its time to that frame.
// - A picture shown for less than the format's shortest frame is merged
//   into the next: it is left out, and its time goes to the picture after
//   it; the total stays the same. The last picture is always kept.
// - The last picture lasts its pause and a hold of its own, as the player
//   keeps it until its key; then the banner, when there is one, for
//   banner_ms.
#pragma once

#include "picture_sink.h"
#include "vga/cell_painter.h"
#include "vga/screen_picture.h"

#include <cstdint>
#include <span>
#include <vector>

namespace render {

class AnimatedSink : public PictureSink {
  public:
    // How long the banner stays before the animation starts again.
    static constexpr std::uint32_t banner_ms = 3000;
    // How long the last picture stays besides its pause, unless asked.
    static constexpr std::uint32_t default_hold_ms = 3000;

    struct Timing {
        std::uint64_t min_frame_ms = 1; // shorter pictures are merged into the next
        std::uint32_t hold_ms = default_hold_ms;
    };

    AnimatedSink(const vga::CellPainter &painter, pc::ScreenSize size, Timing timing);

    void picture(pc::TextScreen &screen, std::uint32_t ms) final;
    void end(pc::TextScreen &screen, bool banner) final;

  protected:
    // The pictures' size in pixels.
    [[nodiscard]] int picture_width() const { return latest_.canvas().width(); }
    [[nodiscard]] int picture_height() const { return latest_.canvas().height(); }

    // A frame starts at start_ms showing picture; before holds the cells of
    // the frame before it, and is empty for the first. The frame lasts until
    // the next one starts, or the end.
    virtual void frame(const vga::ScreenPicture &picture, std::span<const pc::Cell> before,
                       std::uint64_t start_ms) = 0;
    // The last frame ends at end_ms: the output is complete after this.
    virtual void finish(std::uint64_t end_ms) = 0;

  private:
    // The latest picture becomes a frame, if it shows anything new.
    void take_latest();

    vga::ScreenPicture latest_;
    std::vector<pc::Cell> shown_cells_;
    Timing timing_;
    std::uint64_t now_ms_ = 0;
    std::uint64_t shown_end_ms_ = 0; // where the frame shown ends so far
    bool pending_ = false;           // the latest picture is not taken yet
    bool first_ = true;
};

} // namespace render
