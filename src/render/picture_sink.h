// Where the pictures of a playback go as the player shows them: one of the
// three output formats.
#pragma once

#include "dos/recorder_backend.h"
#include "pc/text_screen.h"

namespace render {

class PictureSink : public dos::Recorder {
  public:
    // The playback is over. The screen holds the last picture, or the
    // banner when banner is true; the output is complete after this.
    virtual void end(pc::TextScreen &screen, bool banner) = 0;
};

} // namespace render
