#include "animated_sink.h"

#include <algorithm>

namespace render {

AnimatedSink::AnimatedSink(const vga::CellPainter &painter, pc::ScreenSize size, Timing timing)
    : latest_(painter, size), shown_cells_(latest_.cells().begin(), latest_.cells().end()),
      timing_(timing) {}

void AnimatedSink::picture(pc::TextScreen &screen, std::uint32_t ms) {
    latest_.draw(screen);
    now_ms_ += ms;
    pending_ = true;
    if (now_ms_ - shown_end_ms_ < timing_.min_frame_ms) {
        return; // merged into the next picture, unless it is the last
    }
    take_latest();
}

void AnimatedSink::take_latest() {
    pending_ = false;
    const std::span<const pc::Cell> cells = latest_.cells();
    if (!first_ && std::equal(cells.begin(), cells.end(), shown_cells_.begin())) {
        shown_end_ms_ = now_ms_; // the same picture as the one shown: it lasts longer
        return;
    }
    frame(latest_, first_ ? std::span<const pc::Cell>() : std::span<const pc::Cell>(shown_cells_),
          shown_end_ms_);
    std::copy(cells.begin(), cells.end(), shown_cells_.begin());
    shown_end_ms_ = now_ms_;
    first_ = false;
}

void AnimatedSink::end(pc::TextScreen &screen, bool banner) {
    // The player keeps the last picture until its key: it gets a hold of
    // its own, whether or not the banner follows.
    now_ms_ += timing_.hold_ms;
    if (pending_) {
        take_latest();
    } else if (!first_) {
        shown_end_ms_ = now_ms_;
    }
    if (banner) {
        picture(screen, banner_ms);
        if (pending_) {
            take_latest();
        }
    }
    finish(shown_end_ms_);
}

} // namespace render
