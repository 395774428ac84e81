/*
 * Writes one JSON line for each picture, after the header line that the constructor puts out
 * first. start_event() empties bytes_, the view appends the terminal bytes of the picture, and
 * event() wraps them with the running time. now_ms_ moves on only after a picture's event, so an
 * event carries the time its picture starts, and the closing one from end() carries the end of the
 * last pause.
 */
#include "cast_writer.h"

#include "pc/attr.h"
#include "pc/number.h"
#include "tty/sequences.h"
#include "view/charset.h"

#include <array>
#include <charconv>

namespace render {
namespace {

constexpr std::uint64_t ms_per_second = 1000;
constexpr unsigned char first_printable = 0x20;
constexpr unsigned char delete_byte = 0x7F;
constexpr int colours_per_intensity = 8;

void append_hex_byte(std::string &out, unsigned v) {
    constexpr std::string_view digits = "0123456789abcdef";
    out += digits[(v >> 4) & 0xF];
    out += digits[v & 0xF];
}

void append_colour(std::string &out, const pc::attr::Rgb &c) {
    out += '#';
    append_hex_byte(out, c.r);
    append_hex_byte(out, c.g);
    append_hex_byte(out, c.b);
}

// A JSON string of bytes that are UTF-8 already.
void append_json_string(std::string &out, std::string_view s) {
    out += '"';
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += ch;
        } else if (b < first_printable || b == delete_byte) {
            out += "\\u00";
            append_hex_byte(out, b);
        } else {
            out += ch;
        }
    }
    out += '"';
}

} // namespace

CastWriter::CastWriter(pc::OutputFile &out, pc::ScreenSize size)
    : out_(out), view_(view::Charset::utf8(), view::TerminalView::Options{}, size) {
    out_.write(header(size) + "\n");
}

std::string CastWriter::header(pc::ScreenSize size) {
    std::string h = "{\"version\": 2, \"width\": ";
    pc::append_number(h, static_cast<std::uint64_t>(size.cols));
    h += ", \"height\": ";
    pc::append_number(h, static_cast<std::uint64_t>(size.rows));
    // The theme's palette is in SGR order: the PC colour of each SGR colour.
    h += ", \"theme\": {\"fg\": \"";
    append_colour(h, pc::attr::vga[pc::attr::start & 0x0F]);
    h += "\", \"bg\": \"";
    append_colour(h, pc::attr::vga[pc::attr::start >> 4]);
    h += "\", \"palette\": \"";
    // colour_offset gives the SGR colour of a PC colour, so the search reads it backwards and
    // relies on finding each of 0 to 7 there. The second half adds 8: i = 9 looks for SGR 1, and
    // if PC colour 4 has it, takes vga[12].
    for (int i = 0; i < 2 * colours_per_intensity; ++i) {
        const int sgr = i % colours_per_intensity;
        int pc = 0;
        while (view::sgr::colour_offset[static_cast<std::size_t>(pc)] != sgr) {
            ++pc;
        }
        if (i > 0) {
            h += ':';
        }
        append_colour(h, pc::attr::vga[static_cast<std::size_t>(
                             pc + (i >= colours_per_intensity ? colours_per_intensity : 0))]);
    }
    h += "\"}}";
    return h;
}

void CastWriter::event(std::string_view data) {
    line_.clear();
    line_ += '[';
    pc::append_number(line_, now_ms_ / ms_per_second);
    line_ += '.';
    // The zeros must be kept: 2005 ms is 2.005, not 2.5.
    const std::uint64_t ms = now_ms_ % ms_per_second;
    line_ += static_cast<char>('0' + ms / 100);
    line_ += static_cast<char>('0' + ms / 10 % 10);
    line_ += static_cast<char>('0' + ms % 10);
    line_ += ", \"o\", ";
    append_json_string(line_, data);
    line_ += "]\n";
    out_.write(line_);
}

void CastWriter::start_event() {
    bytes_.clear();
    // This also holds when end() comes with no picture before it: the terminal is taken before it
    // is given back.
    if (first_) {
        bytes_ = tty::seq::take_terminal;
        first_ = false;
    }
}

void CastWriter::picture(pc::TextScreen &screen, std::uint32_t ms) {
    start_event();
    view_.render(screen, bytes_);
    event(bytes_);
    now_ms_ += ms;
}

void CastWriter::end(pc::TextScreen &screen, bool banner) {
    start_event();
    if (banner) {
        view_.render(screen, bytes_);
    }
    view_.park_cursor(screen, bytes_);
    bytes_ += tty::seq::give_back_terminal;
    event(bytes_);
}

} // namespace render
