// Drives the screen translation with arbitrary clears, writes, resizes and
// ends of pictures, and checks that what goes to the terminal can only be
// text and the few escape sequences the screen itself writes: no byte of a
// file may reach the terminal as a control or escape sequence.
//
// Input: byte 0 picks the target and palette, bytes 1-2 the size; then
// records, each led by an operation byte (see apply()).

#include "console/screen.h"
#include "require.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr unsigned char esc = 0x1B;
constexpr char32_t bel = 0x07;
constexpr char32_t bs = 0x08;
constexpr char32_t lf = 0x0A;
constexpr char32_t cr = 0x0D;
constexpr char32_t del = 0x7F;
constexpr char32_t c1_first = 0x80;
constexpr char32_t c1_last = 0x9F;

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

dos::ScreenSize size_from(Input &in) {
    const int cols = 1 + in.byte() % max_cols;
    const int rows = 1 + in.byte() % max_rows;
    return {cols, rows};
}

// Decodes one UTF-8 sequence at s[i], strictly (no overlong forms, no
// surrogates, nothing past U+10FFFF); advances i past it.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t &i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() - i <= static_cast<std::size_t>(extra)) {
        return std::nullopt; // cut short
    }
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            return std::nullopt;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return std::nullopt;
    }
    i += 1 + static_cast<std::size_t>(extra);
    return cp;
}

bool is_number(std::string_view s) {
    return !s.empty() && s.size() <= 5 &&
           s.find_first_not_of("0123456789") == std::string_view::npos;
}

int to_int(std::string_view s) {
    int n = 0;
    for (const char c : s) {
        n = n * 10 + (c - '0');
    }
    return n;
}

// Splits "a;b;c" at the semicolons.
template <typename F> bool each_param(std::string_view params, F f) {
    for (;;) {
        const std::size_t semi = params.find(';');
        if (!f(params.substr(0, semi))) {
            return false;
        }
        if (semi == std::string_view::npos) {
            return true;
        }
        params.remove_prefix(semi + 1);
    }
}

// SGR as the pen is set: a reset, then colours from the 16 or 24-bit forms
// and blink.
bool valid_sgr(std::string_view params) {
    int rgb_left = 0;      // components still to come after 38;2 / 48;2
    bool want_two = false; // after 38 or 48
    bool first = true;
    const bool ok = each_param(params, [&](std::string_view p) {
        if (!is_number(p)) {
            return false;
        }
        const int n = to_int(p);
        if (first) {
            first = false;
            return n == 0;
        }
        if (want_two) {
            want_two = false;
            rgb_left = 3;
            return n == 2;
        }
        if (rgb_left > 0) {
            --rgb_left;
            return n <= 255;
        }
        if (n == 38 || n == 48) {
            want_two = true;
            return true;
        }
        return (n >= 30 && n <= 37) || (n >= 90 && n <= 97) || (n >= 40 && n <= 47) || n == 5;
    });
    return ok && !want_two && rgb_left == 0;
}

struct Checker {
    dos::Screen::Target target;
    int cols_seen = 1; // the largest size the screen was given
    int rows_seen = 1;
    bool in_update = false; // between CSI ?2026h and CSI ?2026l

    // One CSI sequence from the screen's list, with s[i] the ESC.
    void csi(std::string_view s, std::size_t &i) {
        REQUIRE(i + 1 < s.size() && s[i + 1] == '[');
        std::size_t j = i + 2;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == '?')) {
            ++j;
        }
        REQUIRE(j < s.size()); // the final byte is there
        const std::string_view params = s.substr(i + 2, j - (i + 2));
        const char final_byte = s[j];
        i = j + 1;
        switch (final_byte) {
        case 'h':
            REQUIRE(params == "?2026");
            REQUIRE(!in_update);
            in_update = true;
            return;
        case 'l':
            REQUIRE(params == "?2026");
            REQUIRE(in_update);
            in_update = false;
            return;
        case 'H': {
            if (params.empty()) {
                return;
            }
            const std::size_t semi = params.find(';');
            REQUIRE(semi != std::string_view::npos);
            const std::string_view row = params.substr(0, semi);
            const std::string_view col = params.substr(semi + 1);
            REQUIRE(is_number(row) && is_number(col));
            REQUIRE(to_int(row) >= 1 && to_int(row) <= rows_seen);
            REQUIRE(to_int(col) >= 1 && to_int(col) <= cols_seen);
            return;
        }
        case 'J':
            REQUIRE(params.empty() || params == "2");
            return;
        case 'K':
            REQUIRE(params.empty() || params == "2");
            return;
        case 'm':
            REQUIRE(valid_sgr(params));
            return;
        default:
            REQUIRE(!"a CSI sequence the screen does not write");
        }
    }

    void check(std::string_view out) {
        std::size_t i = 0;
        while (i < out.size()) {
            if (static_cast<unsigned char>(out[i]) == esc) {
                REQUIRE(target == dos::Screen::Target::terminal);
                csi(out, i);
                continue;
            }
            const std::optional<char32_t> cp = decode_utf8(out, i);
            REQUIRE(cp.has_value());
            if (*cp < 0x20) {
                if (target == dos::Screen::Target::plain) {
                    REQUIRE(*cp == lf);
                } else {
                    REQUIRE(*cp == cr || *cp == lf || *cp == bel || *cp == bs);
                }
            }
            REQUIRE(*cp != del);
            REQUIRE(*cp < c1_first || *cp > c1_last);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in({reinterpret_cast<const char *>(data), size});
    const unsigned char mode = in.byte();
    const auto target =
        (mode & 1) != 0 ? dos::Screen::Target::plain : dos::Screen::Target::terminal;
    const auto palette =
        (mode & 2) != 0 ? dos::attr::Palette::truecolor : dos::attr::Palette::ansi16;
    const dos::ScreenSize first_size = size_from(in);
    dos::Screen screen(target, palette, first_size);
    Checker checker{target, first_size.cols, first_size.rows};

    while (!in.empty()) {
        const unsigned char op = in.byte();
        switch (op & 7) {
        case 0: // a clear in the colours of the next byte
            screen.clear(in.byte(), (op & 8) != 0);
            break;
        case 1: { // a new size, for the next clear
            const dos::ScreenSize s = size_from(in);
            checker.cols_seen = std::max(checker.cols_seen, s.cols);
            checker.rows_seen = std::max(checker.rows_seen, s.rows);
            screen.resize(s);
            break;
        }
        case 2:
            screen.finish();
            REQUIRE(!screen.drawing());
            break;
        default: // a write of up to 31 bytes
            screen.write(in.take(op >> 3));
            break;
        }
        // The cursor stays on the screen (a plain target does not wrap).
        REQUIRE(screen.col() >= 0);
        REQUIRE(screen.col() < screen.size().cols || target == dos::Screen::Target::plain);
        REQUIRE(screen.row() >= 0 && screen.row() < screen.size().rows);
    }
    screen.finish();
    checker.check(screen.output());
    // Every update that was begun has been ended.
    REQUIRE(!checker.in_update);
    return 0;
}
