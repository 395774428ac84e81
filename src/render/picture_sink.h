// Where the pictures of a playback go as the player shows them: one of the
// three output formats.
#pragma once

#include "console/text_screen.h"

#include <cstdint>

namespace render {

class PictureSink {
  public:
    virtual ~PictureSink() = default;

    // The screen holds a picture, shown for ms milliseconds. (Not const: a
    // terminal view takes the bells it rang.)
    virtual void picture(dos::TextScreen &screen, std::uint32_t ms) = 0;

    // False once the sink has all it needs: the playback stops there, as
    // it does at a key.
    [[nodiscard]] virtual bool wants_more() const { return true; }

    // The playback is over. The screen holds the last picture, or the
    // banner when banner is true; the output is complete after this.
    virtual void end(dos::TextScreen &screen, bool banner) = 0;
};

} // namespace render
