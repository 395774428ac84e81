// Drives the screen in memory and its terminal view with arbitrary clears,
// writes, colour changes, resizes and renders, and checks every render by
// playing it on a small model terminal: the output holds only glyphs and the
// view's own sequences (no byte of a file reaches the terminal as a control,
// no C1 control), it never scrolls the terminal, and afterwards every cell of
// the terminal shows what the screen holds, in its pen.
//
// Input: byte 0 picks the palette and erase mode, bytes 1-2 the terminal's
// size; then records, each led by an operation byte (see apply()).

#include "pc/cp437.h"
#include "require.h"
#include "view/terminal_view.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int max_cols = 250;
constexpr int max_rows = 120;

class Input {
  public:
    explicit Input(std::string_view bytes) : bytes_(bytes) {}
    [[nodiscard]] bool empty() const { return bytes_.empty(); }
    unsigned char byte() {
        if (bytes_.empty()) {
            return 0;
        }
        const auto b = static_cast<unsigned char>(bytes_.front());
        bytes_.remove_prefix(1);
        return b;
    }
    std::string_view take(std::size_t n) {
        const std::string_view piece = bytes_.substr(0, n);
        bytes_.remove_prefix(piece.size());
        return piece;
    }

  private:
    std::string_view bytes_;
};

// Strict UTF-8 of one code point at s[i]; advances i.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t &i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else {
        return std::nullopt; // no glyph takes four bytes
    }
    if (s.size() - i <= static_cast<std::size_t>(extra)) {
        return std::nullopt;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            return std::nullopt;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += 1 + static_cast<std::size_t>(extra);
    return cp;
}

char32_t code_point_of(std::string_view glyph) {
    std::size_t i = 0;
    return *decode_utf8(glyph, i);
}

// A terminal that knows the view's sequences and nothing else, with
// autowrap off as the player sets it.
class ModelTerminal {
  public:
    struct Cell {
        char32_t ch = ' ';
        std::string pen = "\x1b[0m";
    };

    explicit ModelTerminal(pc::ScreenSize size) { resize(size); }

    void resize(pc::ScreenSize size) {
        size_ = size;
        cells_.assign(static_cast<std::size_t>(size.cols * size.rows), Cell{U'?', "unknown"});
        row_ = 0;
        col_ = 0;
    }

    void play(std::string_view s) {
        std::size_t i = 0;
        while (i < s.size()) {
            const auto b = static_cast<unsigned char>(s[i]);
            if (b == 0x1B) {
                csi(s, i);
            } else if (b == '\r') {
                col_ = 0;
                ++i;
            } else if (b == '\n') {
                REQUIRE(row_ + 1 < size_.rows); // a line feed that would scroll
                ++row_;
                ++i;
            } else if (b == '\a') {
                ++i;
            } else {
                REQUIRE(b >= 0x20 && b != 0x7F);
                const std::optional<char32_t> cp = decode_utf8(s, i);
                REQUIRE(cp.has_value());
                REQUIRE(*cp >= 0xA0 || *cp < 0x80); // never a C1 control
                at(row_, col_) = Cell{*cp, pen_};
                col_ = std::min(col_ + 1, size_.cols - 1);
            }
        }
    }

    Cell &at(int r, int c) { return cells_[static_cast<std::size_t>(r * size_.cols + c)]; }

  private:
    void csi(std::string_view s, std::size_t &i) {
        REQUIRE(i + 1 < s.size() && s[i + 1] == '[');
        std::size_t j = i + 2;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == '?')) {
            ++j;
        }
        REQUIRE(j < s.size());
        const std::string_view params = s.substr(i + 2, j - (i + 2));
        const char f = s[j];
        const std::string whole(s.substr(i, j + 1 - i));
        i = j + 1;
        auto number = [](std::string_view p, int fallback) {
            if (p.empty()) {
                return fallback;
            }
            int n = 0;
            for (const char c : p) {
                REQUIRE(c >= '0' && c <= '9');
                n = n * 10 + (c - '0');
            }
            return n;
        };
        switch (f) {
        case 'h':
        case 'l':
            REQUIRE(params == "?2026");
            return;
        case 'm':
            pen_ = whole;
            return;
        case 'H': {
            const std::size_t semi = params.find(';');
            row_ = number(params.substr(0, semi), 1) - 1;
            col_ = semi == std::string_view::npos ? 0 : number(params.substr(semi + 1), 1) - 1;
            REQUIRE(row_ >= 0 && row_ < size_.rows && col_ >= 0 && col_ < size_.cols);
            return;
        }
        case 'C':
            col_ += number(params, 1);
            REQUIRE(col_ < size_.cols);
            return;
        case 'K':
            REQUIRE(params.empty());
            for (int c = col_; c < size_.cols; ++c) {
                at(row_, c) = Cell{' ', pen_};
            }
            return;
        case 'J':
            REQUIRE(params.empty() || params == "2");
            for (int r = params.empty() ? row_ : 0; r < size_.rows; ++r) {
                for (int c = (params.empty() && r == row_) ? col_ : 0; c < size_.cols; ++c) {
                    at(r, c) = Cell{' ', pen_};
                }
            }
            return;
        default:
            REQUIRE(false && "a sequence the view does not write");
        }
    }

    pc::ScreenSize size_;
    std::vector<Cell> cells_;
    std::string pen_ = "unknown";
    int row_ = 0;
    int col_ = 0;
};

std::string pen_for(const pc::Cell &c, view::sgr::Palette p) {
    std::string s;
    if ((c.flags & pc::Cell::terminal_colours) != 0) {
        view::sgr::append_reset(s);
    } else {
        view::sgr::append(s, c.a, p);
    }
    return s;
}

void check(ModelTerminal &term, const pc::TextScreen &s, pc::ScreenSize size,
           view::sgr::Palette p) {
    const std::string plain = "\x1b[0m";
    for (int r = 0; r < size.rows; ++r) {
        for (int c = 0; c < size.cols; ++c) {
            const ModelTerminal::Cell &got = term.at(r, c);
            if (r >= s.size().rows || c >= s.size().cols) {
                REQUIRE(got.ch == U' ' && got.pen == plain);
                continue;
            }
            const pc::Cell &want = s.at(r, c);
            const char32_t glyph =
                code_point_of(pc::cp437::glyph(static_cast<unsigned char>(want.ch)));
            REQUIRE(got.ch == glyph);
            REQUIRE(got.pen == pen_for(want, p));
        }
    }
}

pc::ScreenSize size_from(Input &in) {
    return {1 + in.byte() % max_cols, 1 + in.byte() % max_rows};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(std::string_view(reinterpret_cast<const char *>(data), size));
    const unsigned char setup = in.byte();
    const view::sgr::Palette palette =
        (setup & 1) != 0 ? view::sgr::Palette::truecolor : view::sgr::Palette::ansi16;
    view::TerminalView::Options options;
    options.palette = palette;
    options.erase_fills = (setup & 2) != 0;
    pc::ScreenSize term_size = size_from(in);
    pc::TextScreen screen(pc::TextScreen::mode_for(term_size));
    view::TerminalView view(view::Charset::utf8(), options, term_size);
    ModelTerminal term(term_size);
    std::string out;
    while (!in.empty()) {
        const unsigned char op = in.byte();
        switch (op % 8) {
        case 0: // a clear, in some attribute
            screen.set_size(pc::TextScreen::mode_for(term_size));
            screen.clear(in.byte(), (op & 0x80) != 0);
            break;
        case 1: // the terminal is resized: it may show anything now
            term_size = size_from(in);
            term.resize(term_size);
            view.set_size(term_size);
            break;
        case 2: // someone else drew on the terminal
            term.resize(term_size);
            view.invalidate();
            break;
        case 3:
        case 4: { // a render, checked
            out.clear();
            view.render(screen, out);
            term.play(out);
            check(term, screen, term_size, palette);
            break;
        }
        default: // text
            screen.write(in.take(in.byte()));
            break;
        }
    }
    out.clear();
    view.render(screen, out);
    term.play(out);
    check(term, screen, term_size, palette);
    return 0;
}
