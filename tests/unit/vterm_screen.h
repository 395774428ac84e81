// A real terminal emulator (libvterm) to read back what our output shows.
#pragma once

#include "utf8.h"

#include <vterm.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kaflo_test {

// UTF-8 of one code point, to compare a cell with a glyph.
inline std::string utf8(std::uint32_t c) {
    std::string s;
    append_utf8(s, c);
    return s;
}

class Vterm {
  public:
    Vterm(int rows, int cols) : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_.get(), 1);
        screen_ = vterm_obtain_screen(vt_.get());
        callbacks_.bell = [](void *user) {
            ++static_cast<Vterm *>(user)->bells_;
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }

    void feed(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

    void resize(int rows, int cols) { vterm_set_size(vt_.get(), rows, cols); }

    [[nodiscard]] VTermScreenCell cell(int row, int col) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        return c;
    }

    // What the cell shows, a blank cell as a space.
    [[nodiscard]] std::string text(int row, int col) const {
        const VTermScreenCell c = cell(row, col);
        if (c.chars[0] == 0) {
            return " ";
        }
        std::string s;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
            s += utf8(c.chars[i]);
        }
        return s;
    }

    // A row as text, without its trailing blanks.
    [[nodiscard]] std::string row_text(int row, int cols) const {
        std::string s;
        for (int col = 0; col < cols; ++col) {
            s += text(row, col);
        }
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    [[nodiscard]] VTermPos cursor() const {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &p);
        return p;
    }

    [[nodiscard]] int bells() const { return bells_; }

  private:
    struct Free {
        void operator()(VTerm *vt) const { vterm_free(vt); }
    };
    std::unique_ptr<VTerm, Free> vt_;
    VTermScreen *screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    int bells_ = 0;
};

// The ANSI palette index that shows PC colour number c (0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 bright):
// ANSI counts red-green-blue where the PC counts blue-green-red.
inline int ansi_index(int c) {
    constexpr int table[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    return table[c];
}

} // namespace kaflo_test
