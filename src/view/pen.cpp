/*
 * Turns a PC attribute into a single SGR sequence appended to the caller's string. The attribute
 * is split into foreground, background and blink, and the palette decides which parameters stand
 * for the two colours. No state is kept between calls, so a caller that wants to skip repeated
 * pens has to remember the last one itself.
 */
#include "pen.h"

#include "pc/number.h"
#include "tty/sequences.h"

#include <string_view>

namespace view::pen {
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

// The lead brings its own separators at both ends, so only the two between the components are
// added here.
void append_rgb(std::string &out, std::string_view lead, pc::attr::Rgb c) {
    out += lead;
    pc::append_number(out, c.r);
    out += ';';
    pc::append_number(out, c.g);
    out += ';';
    pc::append_number(out, c.b);
}

} // namespace

Palette palette_for(const char *colorterm, const char *no_color) {
    if (no_color != nullptr && *no_color != '\0') {
        return Palette::monochrome;
    }
    if (colorterm == nullptr) {
        return Palette::ansi16;
    }
    // The match is exact, case included: any other value falls back to the 16 colours.
    const std::string_view v = colorterm;
    return (v == "truecolor" || v == "24bit") ? Palette::truecolor : Palette::ansi16;
}

void append_sgr(std::string &out, Attr a, Palette p) {
    const int fg = a & 0x0F;
    const int bg = (a & pc::attr::background_mask) >> 4;
    out += tty::seq::sgr_start;
    if (p == Palette::monochrome) {
        // Intensity is masked off before the comparisons, so attribute 0x08 counts as black on
        // black and gives ";8;1", hidden and bold.
        const int shade = fg & ~intensity;
        int look = 0;
        if (bg == light_grey && shade == black) {
            look = sgr_reverse;
        } else if (bg == black && shade == black) {
            look = sgr_hidden;
        } else if (bg == black && shade == blue) {
            look = sgr_underline;
        }
        if (look != 0) {
            out += ';';
            pc::append_number(out, look);
        }
        if ((fg & intensity) != 0) {
            out += ';';
            pc::append_number(out, sgr_bold);
        }
    } else if (p == Palette::truecolor) {
        append_rgb(out, ";38;2;", pc::attr::vga[fg]);
        append_rgb(out, ";48;2;", pc::attr::vga[bg]);
    } else {
        out += ';';
        // Bright colours reuse the offsets of the dark ones: 4 gives 30 + 1 = 31, and 12 gives 90
        // + 1 = 91.
        pc::append_number(out, fg < 8 ? sgr_foreground + sgr_offset[fg]
                                      : sgr_bright_foreground + sgr_offset[fg - 8]);
        out += ';';
        pc::append_number(out, sgr_background + sgr_offset[bg]);
    }
    if ((a & pc::attr::blink) != 0) {
        out += ';';
        pc::append_number(out, sgr_blink);
    }
    out += 'm';
}

void append_default_pen(std::string &out) {
    out += tty::seq::default_pen;
}

} // namespace view::pen
