// The text screen written as plain text, for an output that is not a
// terminal that can be drawn on (a pipe, a file, a dumb terminal): each
// render writes the rows the screen holds, from the top down to the last row
// with text or the cursor, each without its trailing blanks and ended by a
// line end. No escape sequence, no control character: only glyphs.
#pragma once

#include "charset.h"
#include "pc/text_screen.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace view {

class PlainView {
  public:
    explicit PlainView(Charset charset, std::string_view line_end = "\n")
        : charset_(std::move(charset)), line_end_(line_end) {}

    // Whether the screen has changed since the last render.
    [[nodiscard]] bool outdated(const pc::TextScreen &s) const {
        return s.version() != rendered_version_;
    }

    // Appends the screen's rows to out; the bells are dropped.
    void render(pc::TextScreen &s, std::string &out);

  private:
    Charset charset_;
    std::string line_end_;
    std::uint64_t rendered_version_ = 0;
};

} // namespace view
