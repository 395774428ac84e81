/*
 * Turns attribute bytes into SGR sequences, appended to the caller's string. The byte is split
 * into two colour numbers and a blink bit; the colours go out as RGB values from vga or as codes
 * shifted by sgr_offset. Each sequence begins with a reset, so it does not depend on the pen
 * before it.
 */
#include "attr.h"

#include <array>
#include <charconv>
#include <string_view>

namespace dos::attr {
namespace {

constexpr int sgr_foreground = 30;
constexpr int sgr_bright_foreground = 90;
constexpr int sgr_background = 40;
constexpr int sgr_blink = 5;

// to_chars writes no NUL, so end marks the length. The numbers passed here have at most three
// digits and fit the buffer.
void append_number(std::string &out, int n) {
    std::array<char, 8> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n);
    (void)ec;
    out.append(buf.data(), end);
}

void append_rgb(std::string &out, std::string_view lead, Rgb c) {
    out += lead;
    append_number(out, c.r);
    out += ';';
    append_number(out, c.g);
    out += ';';
    append_number(out, c.b);
}

} // namespace

Palette palette_for(const char *colorterm) {
    if (colorterm == nullptr) {
        return Palette::ansi16;
    }
    const std::string_view v = colorterm;
    return (v == "truecolor" || v == "24bit") ? Palette::truecolor : Palette::ansi16;
}

void append_sgr(std::string &out, Attr a, Palette p) {
    const int fg = a & 0x0F;
    const int bg = (a & background_mask) >> 4;
    out += "\x1b[0";
    if (p == Palette::truecolor) {
        append_rgb(out, ";38;2;", vga[fg]);
        append_rgb(out, ";48;2;", vga[bg]);
    } else {
        out += ';';
        // With 0x1E, yellow on blue, 14 - 8 = 6 has offset 3, giving 93, and background 1 gives
        // 44: ESC[0;93;44m.
        append_number(out, fg < 8 ? sgr_foreground + sgr_offset[fg]
                                  : sgr_bright_foreground + sgr_offset[fg - 8]);
        out += ';';
        append_number(out, sgr_background + sgr_offset[bg]);
    }
    if ((a & blink) != 0) {
        out += ';';
        append_number(out, sgr_blink);
    }
    out += 'm';
}

void append_default_pen(std::string &out) {
    out += "\x1b[0m";
}

} // namespace dos::attr
