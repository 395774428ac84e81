/*
 * Turns a PC attribute byte into one SGR sequence, appended to the caller's string. The palette,
 * chosen once from two environment values, decides whether the colours go out as SGR colour
 * numbers, as RGB triples or as monochrome looks; blink is added the same way under all three.
 * Nothing is kept between calls.
 */
#include "sgr.h"

#include "pc/number.h"
#include "tty/sequences.h"

#include <string_view>

namespace view::sgr {
namespace {

constexpr int sgr_foreground = 30;
constexpr int sgr_bright_foreground = 90;
constexpr int sgr_background = 40;
constexpr int sgr_blink = 5;
constexpr int sgr_bold = 1;
constexpr int sgr_underline = 4;
constexpr int sgr_reverse = 7;
constexpr int sgr_hidden = 8;

constexpr int black = 0;
constexpr int blue = 1;
constexpr int light_grey = 7;
constexpr int intensity = 0x08;

void append_rgb(std::string &out, std::string_view lead, pc::attr::Rgb c) {
    out += lead;
    pc::append_number(out, c.r);
    out += ';';
    pc::append_number(out, c.g);
    out += ';';
    pc::append_number(out, c.b);
}

void append_parameter(std::string &out, int n) {
    out += ';';
    pc::append_number(out, n);
}

// The look the monochrome display adapter gave the colours: 0 for none.
int monochrome_look(int fg, int bg) {
    // Intensity is masked off, so bright colours get the same look as dark ones: 9 on 0 has shade
    // 1 and is underlined, and append_monochrome then adds bold, giving ;4;1.
    const int shade = fg & ~intensity;
    if (shade == black && bg == light_grey) {
        return sgr_reverse;
    }
    if (shade == black && bg == black) {
        return sgr_hidden;
    }
    if (shade == blue && bg == black) {
        return sgr_underline;
    }
    return 0;
}

void append_monochrome(std::string &out, int fg, int bg) {
    if (const int look = monochrome_look(fg, bg); look != 0) {
        append_parameter(out, look);
    }
    if ((fg & intensity) != 0) {
        append_parameter(out, sgr_bold);
    }
}

} // namespace

Palette palette_for(const char *colorterm, const char *no_color) {
    if (no_color != nullptr && *no_color != '\0') {
        return Palette::monochrome;
    }
    if (colorterm == nullptr) {
        return Palette::ansi16;
    }
    // The match is exact and case-sensitive; other values fall back to the 16 colours.
    const std::string_view v = colorterm;
    return (v == "truecolor" || v == "24bit") ? Palette::truecolor : Palette::ansi16;
}

void append(std::string &out, Attr a, Palette p) {
    const int fg = a & 0x0F;
    const int bg = (a & pc::attr::background_mask) >> 4;
    // Each parameter brings its own leading ';', so any number may follow, even none, as for
    // steady light grey on black in monochrome.
    out += tty::seq::sgr_start;
    switch (p) {
    case Palette::monochrome:
        append_monochrome(out, fg, bg);
        break;
    case Palette::truecolor:
        append_rgb(out, ";38;2;", pc::attr::vga[fg]);
        append_rgb(out, ";48;2;", pc::attr::vga[bg]);
        break;
    case Palette::ansi16:
        // Foregrounds 8-15 reuse the eight offsets from base 90: 14 on 1 gives 90 + 3 and 40 + 4,
        // so ;93;44.
        append_parameter(out, fg < 8 ? sgr_foreground + colour_offset[fg]
                                     : sgr_bright_foreground + colour_offset[fg - 8]);
        append_parameter(out, sgr_background + colour_offset[bg]);
        break;
    }
    if ((a & pc::attr::blink) != 0) {
        append_parameter(out, sgr_blink);
    }
    out += 'm';
}

void append_reset(std::string &out) {
    out += tty::seq::sgr_reset;
}

} // namespace view::sgr
