// The pictures as an animated lossless WebP, by libwebp's animation encoder:
// every pixel exact, each frame lasting its picture's time in milliseconds
// (animated_sink.h; pictures under 20 ms merged into the next, as browsers
// slow such frames to 100 ms as they do a GIF's).
//
// The encoder keeps the frames it is given until the end, so the file is
// written whole once the last picture's hold is known.
#pragma once

#include "animated_sink.h"
#include "pc/output_file.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <memory>

namespace render {

class WebpWriter : public AnimatedSink {
  public:
    static constexpr std::uint64_t min_frame_ms = 20;

    // loop: how many times a viewer plays it again after the first (0:
    // forever; the file counts the plays in 16 bits, and the options keep
    // loop to that); hold_ms: the last picture's hold.
    WebpWriter(pc::OutputFile &out, const vga::CellPainter &painter, pc::ScreenSize size, int loop,
               std::uint32_t hold_ms);

  private:
    struct Delete {
        void operator()(WebPAnimEncoder *e) const { WebPAnimEncoderDelete(e); }
    };
    struct FreePicture {
        void operator()(WebPPicture *p) const { WebPPictureFree(p); }
    };

    void frame(const vga::ScreenPicture &picture, std::span<const pc::Cell> before,
               std::uint64_t start_ms) override;
    void finish(std::uint64_t end_ms) override;
    // The encoder's timestamp for ms, which must fit its int.
    [[nodiscard]] int timestamp(std::uint64_t ms) const;
    [[noreturn]] void fail() const;

    pc::OutputFile &out_;
    WebPConfig config_{};
    WebPPicture picture_{};
    std::unique_ptr<WebPPicture, FreePicture> picture_owner_;
    std::unique_ptr<WebPAnimEncoder, Delete> encoder_;
};

} // namespace render
