// The playback as an asciicast v2 recording: a header for an 80x25
// terminal, then one output event per picture at the time it is shown,
// holding the bytes that the player sends a terminal to draw it (only what
// changed since the picture before). The last event, at the end of the last
// picture's pause, draws the banner when it is asked for, and gives the
// terminal back as the player does when it ends (autowrap on, the cursor
// shown), so that a terminal that played it is left as it was.
//
// Colours are the 16 SGR colours; the header's theme gives them the VGA's
// values, so that a web player shows the PC's colours.
#pragma once

#include "pc/output_file.h"
#include "picture_sink.h"

#include "view/terminal_view.h"

#include <cstdint>
#include <string>

namespace render {

class CastWriter : public PictureSink {
  public:
    CastWriter(pc::OutputFile &out, pc::ScreenSize size);

    void picture(pc::TextScreen &screen, std::uint32_t ms) override;
    void end(pc::TextScreen &screen, bool banner) override;

    // The header's line (without its line end).
    static std::string header(pc::ScreenSize size);

  private:
    void start_event();
    void event(std::string_view data);

    pc::OutputFile &out_;
    view::TerminalView view_;
    std::string bytes_;
    std::string line_;
    std::uint64_t now_ms_ = 0;
    bool first_ = true;
};

} // namespace render
